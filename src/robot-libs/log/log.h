// The process-wide logger of diagnostic lines. From a terminal each line goes
// to standard error as
//   2024-05-06 07:08:09.12 3 [INFO] message src/cmd/robot/ping.cpp:42
// (local time, running number, level, message, source location of the logging
// statement); inside a systemd service the entries go to the journal instead,
// with the location as CODE_FILE and CODE_LINE. Debug and trace entries are
// dropped before they are formatted or numbered.
//
// Source locations are repository-relative: the file name the compiler gives
// (an absolute path in our builds) loses the source-tree prefix, so lines look
// the same whatever folder the tree was built in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "robot-libs/log/sprintf.h"

namespace robotlibs::log {

// Most to least severe, as the journal orders them.
enum class Level : uint32_t { Panic, Fatal, Error, Warn, Info, Debug, Trace };

// PANIC, FATAL, ERROR, WARN, INFO, DEBUG, TRACE; UNKNOWN for anything else.
std::string_view LevelText(Level level);

using Fields = std::map<std::string, std::string>;

// The longest message an entry carries. A longer one (a record holding a
// huge name, say) is cut there, at a character boundary, and ends with how
// much was cut: "... [209715200 bytes cut]".
inline constexpr size_t kMaxMessage = 64u << 10;
std::string CutMessage(std::string message);

struct Entry {
  Level level = Level::Info;
  std::string message;
  Fields fields;
};

// The repository-relative path of a source file named by the compiler.
std::string SourcePath(std::string_view file);

// The fields CODE_FILE and CODE_LINE of a logging statement.
Fields WithLoc(const std::source_location& loc);

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Entry& entry) = 0;
};

// The terminal line format. The counter numbers the lines of the run from 1.
class CustomFormatter final : public Formatter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  CustomFormatter();
  explicit CustomFormatter(Clock clock);  // for tests: a fixed time
  std::string Format(const Entry& entry) override;

 private:
  std::atomic<int32_t> counter_{0};
  Clock clock_;
};

// Local time as "2006-01-02 15:04:05" plus ".nnnnnnnnn" with trailing zeros
// removed when the nanoseconds are not zero.
std::string FormatLocalTime(std::chrono::system_clock::time_point t);

// Receives every entry that passes the threshold; throws base::Error when it
// cannot deliver.
class Hook {
 public:
  virtual ~Hook() = default;
  virtual void Fire(const Entry& entry) = 0;
};

class Logger {
 public:
  // Level info, lines to standard error through a CustomFormatter, no hooks.
  Logger();

  // Where formatted lines go; nullptr discards them.
  void SetOutput(std::ostream* out);
  // Where the logger's own complaints go ("Failed to fire hook: ...").
  void SetErrorOutput(std::ostream& err);
  void SetFormatter(std::unique_ptr<Formatter> formatter);
  void AddHook(std::unique_ptr<Hook> hook);
  void SetLevel(Level level);
  bool IsLevelEnabled(Level level) const;

  // Fires the hooks, then formats and writes the line, all under one lock;
  // the message is cut to kMaxMessage first.
  void Log(Level level, std::string message, Fields fields = {});

 private:
  std::atomic<Level> level_{Level::Info};
  mutable std::mutex mu_;
  std::ostream* out_;
  std::ostream* err_;
  std::unique_ptr<Formatter> formatter_;
  std::vector<std::unique_ptr<Hook>> hooks_;
};

// What the logger looks at when it is made; tests replace the defaults.
struct LoggerSetup {
  std::string cgroupPath = "/proc/self/cgroup";  // service detection
  std::ostream* stderrStream = nullptr;          // nullptr: standard error
};

// A logger set up for the way the process runs: lines to standard error from
// a terminal, the journal in a systemd service (see journal_hook.h).
std::unique_ptr<Logger> NewLogger(const LoggerSetup& setup = {});

// The process-wide logger, made on first use, exactly once.
Logger& GetLogger();

namespace detail {

// A literal format checked against the arguments, with the location of the
// statement that passed it.
template <class... Args>
struct LocFormat {
  std::string_view text;
  std::source_location loc;

  consteval LocFormat(const char* s,  // NOLINT: implicit on purpose
                      std::source_location l = std::source_location::current())
      : text(s), loc(l) {
    CheckFormat<KindOf<Args>()...>(text);
  }
};

template <class... Args>
void Logf(Level level, const LocFormat<Args...>& f, const Args&... args) {
  Logger& logger = GetLogger();
  if (!logger.IsLevelEnabled(level)) return;
  const std::array<Arg, sizeof...(Args)> list{MakeArg(args)...};
  logger.Log(level, FormatArgs(f.text, list), WithLoc(f.loc));
}

}  // namespace detail

template <class... Args>
void Printf(detail::LocFormat<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Logf(Level::Info, f, args...);
}

template <class... Args>
void Infof(detail::LocFormat<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Logf(Level::Info, f, args...);
}

template <class... Args>
void Errorf(detail::LocFormat<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Logf(Level::Error, f, args...);
}

template <class... Args>
void Debugf(detail::LocFormat<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Logf(Level::Debug, f, args...);
}

// Logs at panic level, then fails the command with the same text.
template <class... Args>
[[noreturn]] void Panicf(detail::LocFormat<std::type_identity_t<Args>...> f, const Args&... args) {
  const std::array<Arg, sizeof...(Args)> list{MakeArg(args)...};
  std::string message = FormatArgs(f.text, list);
  GetLogger().Log(Level::Panic, message, WithLoc(f.loc));
  throw base::Error(message);
}

namespace detail {

// The first value of Println, taken with the location of the call.
struct FirstValue {
  Arg arg;
  std::source_location loc;

  template <class T>
  FirstValue(const T& v,  // NOLINT: implicit on purpose
             std::source_location l = std::source_location::current())
      : arg(MakeArg(v)), loc(l) {}
};

}  // namespace detail

// The values' default texts joined by single spaces, at info level.
template <class... Args>
void Println(const detail::FirstValue& first, const Args&... rest) {
  Logger& logger = GetLogger();
  if (!logger.IsLevelEnabled(Level::Info)) return;
  const std::array<Arg, sizeof...(Args) + 1> list{first.arg, MakeArg(rest)...};
  logger.Log(Level::Info, JoinArgs(list), WithLoc(first.loc));
}

void Println(std::source_location loc = std::source_location::current());

}  // namespace robotlibs::log
