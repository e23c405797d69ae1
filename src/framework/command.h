// A tree of named commands with flags, help, usage, suggestions and
// completion. Generic: it knows nothing about what the commands do.
//
// Execute() runs one command line against the tree and returns the exit
// status; every word it prints goes through the IO context, so a test can run
// a whole command line in-process.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/flags.h"

namespace fw {

// Reads one line of user input; the real one also notices Ctrl-C.
class LineReader {
 public:
  enum class Status { kOk, kEof, kInterrupted, kError };
  virtual ~LineReader() = default;
  // Fills line without its trailing newline. On kError, err holds the reason.
  virtual Status ReadLine(std::string& line, std::string& err) = 0;
  // While on, Ctrl-C ends a pending or the next ReadLine with kInterrupted
  // instead of ending the process. Turn it on before showing a prompt.
  virtual void Interruptible(bool /*on*/) {}
};

struct IO {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  LineReader* lines = nullptr;
  // Whether out is a terminal (main asks the system; a test says so). Server
  // text there is shown escaped, and tables pad for what is shown.
  bool out_terminal = false;
  // Whether a failure's message is written on one line, its control bytes
  // escaped: while the request trace shares standard error, a peer's text in
  // an error must not pass for a line of the trace.
  bool err_one_line = false;
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // Called right after parsing with the value of each secret flag given, so
  // that the process's own copy of its arguments can be overwritten.
  std::function<void(const std::string&)> scrub_secret;
  // The current time; a test pins it to check what a handler stamps.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };

  std::chrono::system_clock::time_point Now() const {
    return clock ? clock() : std::chrono::system_clock::now();
  }

  std::optional<std::string> Env(const std::string& name) const {
    return getenv ? getenv(name) : std::nullopt;
  }
};

class Command;

// What a handler gets: the command, its parsed flags, positional words, IO.
struct Invocation {
  const Command& command;
  const FlagSet& flags;
  const std::vector<std::string>& args;
  IO& io;

  const std::string& Str(const std::string& name) const { return flags.Value(name).str; }
  bool Bool(const std::string& name) const { return flags.Value(name).boolean; }
  int64_t Int(const std::string& name) const { return flags.Value(name).integer; }
  double Float(const std::string& name) const { return flags.Value(name).real; }
  const std::vector<std::string>& List(const std::string& name) const {
    return flags.Value(name).list;
  }
  bool Changed(const std::string& name) const { return flags.Value(name).changed; }
};

// Throws base::Error to fail the command (message printed alone, status 2) or
// base::UsageError to have the failure reported with the command's usage.
using Handler = std::function<void(Invocation&)>;

// Service handlers keyed by command path without the program name
// ("robot ping", "config file list", ...).
using HandlerMap = std::map<std::string, Handler>;

class Command {
 public:
  Command(std::string name, std::string short_desc, std::string long_desc = {});

  // Adds a child and returns it.
  Command& Add(std::unique_ptr<Command> child);
  Command& Sub(std::string name, std::string short_desc, std::string long_desc = {});

  Command& Run(Handler h) {
    handler_ = std::move(h);
    return *this;
  }
  Command& Hidden() {
    hidden_ = true;
    return *this;
  }
  // The handler gets every word unparsed (used by the completion helper).
  Command& RawArgs() {
    raw_args_ = true;
    return *this;
  }
  // Words offered when completing this command's positional arguments.
  Command& ValidArgs(std::vector<std::string> words) {
    valid_args_ = std::move(words);
    return *this;
  }
  const std::vector<std::string>& valid_args() const { return valid_args_; }
  bool raw_args() const { return raw_args_; }
  Command& ArgsHint(std::string hint) {
    args_hint_ = std::move(hint);
    return *this;
  }

  FlagDefs& Flags() { return local_; }
  FlagDefs& PersistentFlags() { return persistent_; }
  const FlagDefs& Flags() const { return local_; }
  const FlagDefs& PersistentFlags() const { return persistent_; }

  const std::string& name() const { return name_; }
  const std::string& short_desc() const { return short_; }
  const std::string& long_desc() const { return long_; }
  const Command* parent() const { return parent_; }
  bool hidden() const { return hidden_; }
  bool Runnable() const { return static_cast<bool>(handler_); }
  const Handler& handler() const { return handler_; }
  std::string Path() const;
  const Command& Root() const;

  // Children in byte order of their names, hidden ones included.
  std::vector<const Command*> Children() const;
  const Command* Child(const std::string& name) const;
  // Shown in lists, suggested and completed: not hidden, and runnable or a group.
  bool IsAvailable() const;
  bool HasAvailableChildren() const;

  // This command's effective flags: own local and persistent flags, then the
  // persistent flags of its ancestors (nearest first; a name defined nearer
  // shadows), then -h/--help.
  FlagSet BuildFlagSet() const;
  // Own flags (local + persistent + help) and inherited flags, as help lists them.
  std::vector<const Flag*> LocalFlagList() const;
  std::vector<const Flag*> InheritedFlagList() const;

  std::string UsageString() const;
  std::string HelpString() const;

 private:
  std::string name_, short_, long_, args_hint_;
  Handler handler_;
  bool hidden_ = false;
  bool raw_args_ = false;
  std::vector<std::string> valid_args_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagDefs local_, persistent_;
  std::unique_ptr<Flag> help_flag_;
  size_t max_child_name_ = 0;
};

// Values offered for a flag travel as the lines completion prints:
// "value\tdescription\n", or "value\n" without a description. A fleet's
// worth of them stays one string from the cache to the shell.
// Appends one; neither part may hold a tab or a line break.
void AppendCandidate(std::string& lines, std::string_view value, std::string_view description);

// What completion asks of the platform for a flag marked Live(kind): the
// kind, and the last value typed for each flag so far (by long name).
struct LiveQuery {
  std::string kind;
  std::map<std::string, std::string> given;
};
// Returns candidate lines. Must return quickly and never write to the
// terminal; failures give none.
using LiveSource = std::function<std::string(const LiveQuery&, const IO&)>;

// Adds the standard "help" and "completion" commands and the hidden command
// the completion scripts call back into, which asks live for the values of
// flags marked Live.
void AddStandardCommands(Command& root, LiveSource live = nullptr);

// Runs one command line (words after the program name). Returns exit status.
int Execute(const Command& root, const std::vector<std::string>& args, IO& io);

// Prints the tree walk of the "tree" command.
std::string TreeText(const Command& root);

// Edit distance, ignoring ASCII case.
int EditDistanceFold(const std::string& a, const std::string& b);

// Candidates for the word being completed, as "name\tdescription" lines,
// followed by ":<directive>" (see completion.cpp).
std::string CompleteWords(const Command& root, const std::vector<std::string>& words,
                          const LiveSource& live = nullptr, const IO& io = IO());

std::string CompletionScript(const Command& root, const std::string& shell, bool descriptions);

}  // namespace fw
