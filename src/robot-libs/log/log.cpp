/*
 * Turns a level, a message and a map of fields into one text line on a stream, handing the same
 * entry to the hooks first. Log filters by level, cuts the message, then holds the mutex while it
 * fires the hooks and has the formatter build the line. NewLogger decides between stream and
 * journal, and GetLogger keeps one such logger for the whole process. Output streams are borrowed
 * as raw pointers, so a stream must outlive its use here or be replaced first.
 */
#include "robot-libs/log/log.h"

#include <ctime>
#include <iostream>
#include <ostream>

#include "robot-libs/journal/journal_hook.h"

#ifndef QM_SOURCE_ROOT
#define QM_SOURCE_ROOT ""
#endif

namespace robotlibs::log {

std::string_view LevelText(Level level) {
  switch (level) {
    case Level::Panic:
      return "PANIC";
    case Level::Fatal:
      return "FATAL";
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "UNKNOWN";
}

std::string SourcePath(std::string_view file) {
  std::string_view root = QM_SOURCE_ROOT;
  // The slash test keeps a sibling folder from matching: with root "/w/tree", "/w/tree/src/a.cpp"
  // becomes "src/a.cpp", while "/w/tree2/a.cpp" stays whole.
  if (!root.empty() && file.size() > root.size() && file.starts_with(root) &&
      file[root.size()] == '/') {
    file.remove_prefix(root.size() + 1);
  } else if (file.starts_with("../") || file.starts_with("./")) {
    // A compile cache with a base folder hands the compiler paths relative to
    // the build folder (build/asan): "../../src/..." names the same file.
    while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
  }
  return std::string(file);
}

std::string CutMessage(std::string message) {
  // Past this return the size exceeds kMaxMessage, so message[keep] below is a valid index.
  if (message.size() <= kMaxMessage) return message;
  size_t keep = kMaxMessage;
  // Back to the first byte of a UTF-8 character (at most three steps).
  for (int i = 0; i < 3 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80; ++i) --keep;
  // Taken before the resize, and after keep has moved back: 65535 one-byte characters plus a
  // two-byte one give keep 65535 and cut 2. The suffix comes on top of kMaxMessage.
  size_t cut = message.size() - keep;
  message.resize(keep);
  message += "... [" + std::to_string(cut) + " bytes cut]";
  return message;
}

Fields WithLoc(const std::source_location& loc) {
  return {{"CODE_FILE", SourcePath(loc.file_name())}, {"CODE_LINE", std::to_string(loc.line())}};
}

std::string FormatLocalTime(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  // floor, not truncation, keeps the fraction non-negative before 1970: -0.5 s gives -1 s and
  // 500000000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  // 120 ms prints as ".120000000" and is trimmed to ".12". Nonzero nanos guarantee a digit that
  // stops the trimming before the point.
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out;
}

CustomFormatter::CustomFormatter() : CustomFormatter(std::chrono::system_clock::now) {}

CustomFormatter::CustomFormatter(Clock clock) : clock_(std::move(clock)) {}

std::string CustomFormatter::Format(const Entry& entry) {
  std::string_view level = LevelText(entry.level);
  std::string time = FormatLocalTime(clock_());
  int32_t n = counter_.fetch_add(1) + 1;
  auto file = entry.fields.find("CODE_FILE");
  auto line = entry.fields.find("CODE_LINE");
  if (file != entry.fields.end() && line != entry.fields.end()) {
    return Sprintf("%s %d [%s] %s %v:%v\n", time, n, level, entry.message, file->second,
                   line->second);
  }
  return Sprintf("%s %d [%s] %s\n", time, n, level, entry.message);
}

Logger::Logger()
    : out_(&std::cerr), err_(&std::cerr), formatter_(std::make_unique<CustomFormatter>()) {}

void Logger::SetOutput(std::ostream* out) {
  std::lock_guard lock(mu_);
  out_ = out;
}

void Logger::SetErrorOutput(std::ostream& err) {
  std::lock_guard lock(mu_);
  err_ = &err;
}

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

void Logger::AddHook(std::unique_ptr<Hook> hook) {
  std::lock_guard lock(mu_);
  hooks_.push_back(std::move(hook));
}

void Logger::SetLevel(Level level) { level_.store(level); }

bool Logger::IsLevelEnabled(Level level) const {
  // A smaller value is more severe: at Info (4), Warn (3) passes and Debug (5) does not.
  return static_cast<uint32_t>(level) <= static_cast<uint32_t>(level_.load());
}

void Logger::Log(Level level, std::string message, Fields fields) {
  if (!IsLevelEnabled(level)) return;
  Entry entry{level, CutMessage(std::move(message)), std::move(fields)};
  // One lock over hooks, numbering and writing keeps lines whole and in number order. The mutex is
  // not recursive, so a hook or formatter must not log to this same logger.
  std::lock_guard lock(mu_);
  for (const auto& hook : hooks_) {
    // Each hook has its own try, so a failing one stops neither the later hooks nor the line.
    try {
      hook->Fire(entry);
    } catch (const std::exception& e) {
      *err_ << "Failed to fire hook: " << e.what() << '\n' << std::flush;
    }
  }
  // The hooks have already run; no number is used up for a discarded line.
  if (out_ == nullptr || !formatter_) return;
  std::string line = formatter_->Format(entry);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

std::unique_ptr<Logger> NewLogger(const LoggerSetup& setup) {
  auto logger = std::make_unique<Logger>();
  std::ostream& err = setup.stderrStream ? *setup.stderrStream : std::cerr;
  logger->SetOutput(&err);
  logger->SetErrorOutput(err);
  if (!journal::IsService(setup.cgroupPath)) return logger;
  if (!journal::JournalReachable()) {
    err << "Journal not available but user requests we log to it. Ignoring\n" << std::flush;
    return logger;
  }
  logger->AddHook(std::make_unique<journal::JournalHook>());
  // From here entries reach only the hook, including the message logged next.
  logger->SetOutput(nullptr);
  logger->Log(Level::Info, "Journal logging enabled");
  return logger;
}

Logger& GetLogger() {
  // A function-local static is made exactly once even when threads race; it
  // is never destroyed, so logging during exit stays safe.
  static Logger* const logger = NewLogger().release();
  return *logger;
}

void Println(std::source_location loc) {
  Logger& logger = GetLogger();
  if (logger.IsLevelEnabled(Level::Info)) logger.Log(Level::Info, "", WithLoc(loc));
}

}  // namespace robotlibs::log
