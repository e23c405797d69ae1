/*
 * Turns the words of a command line into one handler call, and builds help, usage and error text
 * from the same command tree. Execute walks down the tree taking out the words that name commands,
 * parses the rest against the flags in force at the command it reached, then runs the handler or
 * reports a refusal with status 2. Flag sets are built afresh from a command and its ancestors at
 * each request, so flags may be defined before or after children are attached, as long as the tree
 * is complete before Execute.
 */
#include "framework/command.h"

#include <algorithm>
#include <ostream>

#include "base/error.h"
#include "base/gofmt.h"
#include "framework/terminal_text.h"

namespace fw {

namespace {

constexpr size_t kMinNamePadding = 11;

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' ||
                        s.back() == '\r')) {
    s.pop_back();
  }
  return s;
}

// A string shorter than p compares unequal rather than throwing, because compare stops at the end
// of s.
bool HasPrefix(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The index of each word of args that is not a flag or the value of one, up
// to "--", while word(i) returns true. A flag this level does not know is
// assumed to take a value, since a deeper command may define it.
template <typename Fn>
void EachWord(const std::vector<std::string>& args, const FlagSet& flags, Fn word) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return;
    // "--name value" uses up two words, while "--name=value" carries its value along and uses one.
    // If the flag is the last word, the extra step only ends the loop.
    if (HasPrefix(s, "--") && s.find('=') == std::string::npos &&
        flags.LongTakesValue(s.substr(2))) {
      ++i;
      continue;
    }
    // Only a bare two-character flag takes the next word; in a longer one such as "-l5" the rest
    // is part of the same word.
    if (s.size() == 2 && s[0] == '-' && s[1] != '=' && flags.ShortTakesValue(s[1])) {
      ++i;
      continue;
    }
    // Empty words and a lone "-" are passed over too, so neither can name a command.
    if (!s.empty() && s[0] != '-' && !word(i)) return;
  }
}

// The words of args that name subcommands.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, const FlagSet& flags) {
  std::vector<std::string> words;
  EachWord(args, flags, [&](size_t i) {
    words.push_back(args[i]);
    return true;
  });
  return words;
}

// args without the first word equal to name.
std::vector<std::string> ArgsMinus(const std::vector<std::string>& args, const std::string& name,
                                   const FlagSet& flags) {
  std::vector<std::string> out = args;
  // Goes by position, not by text alone: if -m takes a value, removing "get" from {"-m", "get",
  // "get"} erases index 2 and keeps the flag's value. Returning false right after the erase
  // matters, since later indexes of args no longer match out.
  EachWord(args, flags, [&](size_t i) {
    if (args[i] != name) return true;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    return false;
  });
  return out;
}

// The deepest command reached and the words left for it: flags, their values and positional words
// in their typed order.
struct Found {
  const Command* cmd;
  std::vector<std::string> rest;
};

// Goes one level down per round, so {"s3", "get", "-m", "X"} ends at get with {"-m", "X"}. The
// flags are rebuilt at each level because which words count as flag values depends on the command.
// A word that names no child ends the walk and stays in rest, for Execute to refuse at the root or
// pass on as an argument.
Found Find(const Command& root, std::vector<std::string> args) {
  const Command* cmd = &root;
  while (true) {
    FlagSet flags = cmd->BuildFlagSet();
    auto words = StripFlags(args, flags);
    if (words.empty()) break;
    const Command* next = cmd->Child(words[0]);
    if (!next) break;
    args = ArgsMinus(args, words[0], flags);
    cmd = next;
  }
  return {cmd, std::move(args)};
}

std::string Suggestions(const Command& cmd, const std::string& typed) {
  std::string out;
  std::string lower = base::LowerAscii(typed);
  for (const Command* c : cmd.Children()) {
    if (!c->IsAvailable()) continue;
    // Two ways to qualify: "tre" is one edit from "tree", while "comp" is six edits from
    // "completion" but is the start of it.
    if (EditDistanceFold(typed, c->name()) <= 2 || HasPrefix(base::LowerAscii(c->name()), lower)) {
      out += "\t" + c->name() + "\n";
    }
  }
  if (out.empty()) return out;
  return "\n\nDid you mean this?\n" + out;
}

void ReportWithUsage(const Command& cmd, const std::string& message, IO& io) {
  *io.err << "Error: " << message << "\n" << cmd.UsageString() << "\n";
}

}  // namespace

// Keeps two rows of the edit table: prev[j] is the cost of turning the part of a handled so far
// into the first j characters of b. Swapped letters count as two edits, so "get" and "gte" are 2
// apart.
int EditDistanceFold(const std::string& a0, const std::string& b0) {
  std::string a = base::LowerAscii(a0), b = base::LowerAscii(b0);
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  // The last swap left the finished row in prev. For an empty a no row is computed, and the
  // starting row already gives the length of b.
  return prev[b.size()];
}

Command::Command(std::string name, std::string short_desc, std::string long_desc)
    : name_(std::move(name)), short_(std::move(short_desc)), long_(std::move(long_desc)) {
  // Uses the member name_, since the parameter name has been moved from by now.
  help_flag_ = std::make_unique<Flag>(
      Flag{"help", 'h', FlagType::kBool, "false", "help for " + name_, false, false});
}

// Takes ownership of the child. Children are held by pointer, so references returned here stay
// valid as more are added. The child keeps a plain pointer to its parent, which therefore must not
// move in memory afterwards.
Command& Command::Add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  max_child_name_ = std::max(max_child_name_, child->name_.size());
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::Sub(std::string name, std::string short_desc, std::string long_desc) {
  return Add(std::make_unique<Command>(std::move(name), std::move(short_desc),
                                       std::move(long_desc)));
}

std::string Command::Path() const {
  return parent_ ? parent_->Path() + " " + name_ : name_;
}

const Command& Command::Root() const { return parent_ ? parent_->Root() : *this; }

std::vector<const Command*> Command::Children() const {
  std::vector<const Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  // Sorts a list of pointers made for this call; children_ itself keeps the order of adding.
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->name_ < b->name_; });
  return out;
}

const Command* Command::Child(const std::string& name) const {
  for (const auto& c : children_) {
    if (c->name_ == name) return c.get();
  }
  return nullptr;
}

bool Command::IsAvailable() const {
  if (hidden_) return false;
  // The help command is listed but never suggested.
  if (parent_ && !parent_->parent_ && name_ == "help") return false;
  // A group whose descendants are all hidden counts as unavailable, because HasAvailableChildren
  // asks this same question of each child.
  return Runnable() || HasAvailableChildren();
}

bool Command::HasAvailableChildren() const {
  for (const auto& c : children_) {
    if (c->IsAvailable()) return true;
  }
  return false;
}

FlagSet Command::BuildFlagSet() const {
  FlagSet fs;
  for (const auto& f : local_.all()) fs.Add(&f);
  for (const auto& f : persistent_.all()) fs.Add(&f);
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_.all()) fs.Add(&f);
  }
  fs.Add(help_flag_.get());
  return fs;
}

std::vector<const Flag*> Command::LocalFlagList() const {
  std::vector<const Flag*> out;
  for (const auto& f : local_.all()) out.push_back(&f);
  for (const auto& f : persistent_.all()) out.push_back(&f);
  out.push_back(help_flag_.get());
  return out;
}

// Walks from the parent up to the root, and shadowed also looks at what out already holds, so of
// two ancestors' flags with one name the nearer is listed. Help is left out because LocalFlagList
// adds each command's own.
std::vector<const Flag*> Command::InheritedFlagList() const {
  std::vector<const Flag*> out;
  auto shadowed = [&](const std::string& name) {
    if (local_.Find(name) || persistent_.Find(name) || name == "help") return true;
    for (const Flag* f : out) {
      if (f->name == name) return true;
    }
    return false;
  };
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_.all()) {
      if (!shadowed(f.name)) out.push_back(&f);
    }
  }
  return out;
}

std::string Command::UsageString() const {
  std::string out = "Usage:";
  bool groups = HasAvailableChildren();
  // A command with both a handler and available children gets both usage lines.
  if (Runnable()) {
    out += "\n  " + Path();
    if (!args_hint_.empty()) out += " " + args_hint_;
    out += " [flags]";
  }
  if (groups) out += "\n  " + Path() + " [command]";
  if (groups) {
    out += "\n\nAvailable Commands:";
    // The width counts hidden children too, and is at least 11: "tree" is filled up to 11
    // characters before its description.
    size_t pad = std::max(kMinNamePadding, max_child_name_);
    for (const Command* c : Children()) {
      // Lets the root's help command through, which IsAvailable turns down.
      if (!c->IsAvailable() && !(c->name_ == "help" && !parent_)) continue;
      std::string name = c->name_;
      name.resize(std::max(pad, name.size()), ' ');
      out += "\n  " + name + " " + c->short_;
    }
  }
  auto local = LocalFlagList();
  out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  auto inherited = InheritedFlagList();
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  if (groups) {
    out += "\n\nUse \"" + Path() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string Command::HelpString() const {
  std::string desc = TrimRight(long_.empty() ? short_ : long_);
  std::string out;
  if (!desc.empty()) out = desc + "\n\n";
  return out + UsageString();
}

std::string TreeText(const Command& root) {
  std::string out;
  // A std::function, since the lambda has to call itself by name. A command without visible
  // children gets a plain line; one whose children are all leaves lists them in brackets, as in
  // "s3 [get head]"; otherwise each child gets lines of its own, two spaces further in.
  std::function<void(const Command&, const std::string&)> visit = [&](const Command& c,
                                                                      const std::string& prefix) {
    std::vector<const Command*> kids;
    for (const Command* k : c.Children()) {
      if (!k->hidden()) kids.push_back(k);
    }
    std::string line = prefix + "   " + c.name();
    if (kids.empty()) {
      out += line + "\n";
      return;
    }
    bool deep = std::any_of(kids.begin(), kids.end(), [](const Command* k) {
      for (const Command* g : k->Children()) {
        if (!g->hidden()) return true;
      }
      return false;
    });
    if (deep) {
      out += line + "\n";
      for (const Command* k : kids) visit(*k, prefix + "  ");
      return;
    }
    line += " [";
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i) line += " ";
      line += kids[i]->name();
    }
    out += line + "]\n";
  };
  visit(root, "");
  return out;
}

int Execute(const Command& root, const std::vector<std::string>& args, IO& io) {
  Found found = Find(root, args);
  const Command& cmd = *found.cmd;
  // Only the root refuses a leftover word this way, and it does so before parsing flags. Words
  // after "--" don't count.
  if (&cmd == &root && !cmd.Children().empty()) {
    auto words = StripFlags(found.rest, cmd.BuildFlagSet());
    if (!words.empty()) {
      *io.err << "Error: unknown command " << base::Quote(words[0]) << " for " << base::Quote(cmd.Path())
              << Suggestions(cmd, words[0]) << "\n";
      *io.err << "Run '" << cmd.Path() << " --help' for usage.\n";
      return 2;
    }
  }
  FlagSet flags = cmd.BuildFlagSet();
  // Has to come before Parse, which would otherwise interpret or refuse words the handler wants as
  // typed.
  if (cmd.raw_args() && cmd.Runnable()) {
    Invocation inv{cmd, flags, found.rest, io};
    cmd.handler()(inv);
    io.out->flush();
    return 0;
  }
  if (auto err = flags.Parse(found.rest)) {
    ReportWithUsage(cmd, *err, io);
    return 2;
  }
  // Done before the help and missing-flag exits, so a secret is handed over even when the handler
  // doesn't run.
  if (io.scrub_secret) {
    for (const Flag* f : flags.ordered()) {
      const FlagValue& v = flags.Value(f->name);
      if (f->secret && v.changed && !v.str.empty()) io.scrub_secret(v.str);
    }
  }
  // Comes before the check for required flags, so --help works without them. A group with no
  // handler also ends here, with status 0.
  if (flags.Value("help").boolean || !cmd.Runnable()) {
    *io.out << cmd.HelpString();
    return 0;
  }
  std::vector<std::string> missing;
  for (const Flag* f : flags.ordered()) {
    if (f->required && !flags.Value(f->name).changed) missing.push_back(f->name);
  }
  if (!missing.empty()) {
    // Sorted by name, so the message doesn't depend on the order in which flags were defined.
    std::sort(missing.begin(), missing.end());
    std::string msg = "required flag(s) ";
    for (size_t i = 0; i < missing.size(); ++i) {
      if (i) msg += ", ";
      msg += "\"" + missing[i] + "\"";
    }
    msg += " not set";
    ReportWithUsage(cmd, msg, io);
    return 2;
  }
  // Holds references only, so a handler must not keep it beyond the call.
  Invocation inv{cmd, flags, flags.positional(), io};
  try {
    cmd.handler()(inv);
  } catch (const base::UsageError& e) {
    // Flushed first, so that what the handler already printed comes out ahead of the error.
    io.out->flush();
    ReportWithUsage(cmd, e.message(), io);
    return 2;
  } catch (const base::Error& e) {
    io.out->flush();
    *io.err << (io.err_one_line ? TerminalCell(e.message()) : e.message()) << "\n";
    return 2;
  }
  io.out->flush();
  return 0;
}

}  // namespace fw
