#include "cmd/live_values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/env_config/env_config.h"
#include "cmd/robot/robot.h"
#include "cmd/service_call.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"

namespace cmd {

namespace livecache {

std::optional<std::string> Dir(const fw::IO& io) {
  // As the XDG base directories say: a relative $XDG_CACHE_HOME is ignored.
  auto xdg = io.Env("XDG_CACHE_HOME");
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg + "/quillmere-cli";
  auto home = io.Env("HOME");
  if (!home || home->empty()) return std::nullopt;
  return *home + "/.cache/quillmere-cli";
}

std::string FileName(const std::string& env, const std::string& kind, const std::string& key) {
  // FNV-1a: the key holds addresses and typed ids, none of them fit for a
  // file name as they are.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "complete-" + env + "-" + kind + "-" + hex;
}

std::optional<std::string> Read(const std::string& path, std::chrono::system_clock::time_point now) {
  // Never wait on what sits at the path: completion runs while the user types.
  robotlibs::util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  auto age = now - mtime;
  if (age < -std::chrono::seconds(1) || age >= kLiveCacheTtl) return std::nullopt;
  if (st.st_size > (64 << 20)) return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (robotlibs::util::ReadFull(fd.get(), text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    return std::nullopt;
  }
  if (!text.empty() && text.back() != '\n') return std::nullopt;  // cut short: ask again
  return text;
}

bool Write(const std::string& dir, const std::string& path, const std::string& text) {
  std::string parent = dir.substr(0, dir.find_last_of('/'));
  if (!parent.empty()) ::mkdir(parent.c_str(), 0700);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // A private file renamed into place: a reader sees all of it or nothing.
  // No sync: losing a cache costs one more call.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  robotlibs::util::UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  bool ok = robotlibs::util::WriteAll(fd.get(), text.data(), text.size());
  ok = fd.Close() == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace livecache

namespace {

// The completion process ends at the deadline whatever is still pending (a
// name lookup, a handshake, a slow disk), offering nothing.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::system_clock::time_point deadline)
      : thread_([this, deadline] {
          std::unique_lock<std::mutex> lock(mu_);
          if (cv_.wait_until(lock, deadline, [this] { return done_; })) return;
          static const char kNothing[] = ":4\n";
          robotlibs::util::WriteAll(STDOUT_FILENO, kNothing, sizeof kNothing - 1);
          ::_exit(0);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::string Given(const fw::LiveQuery& q, const char* flag) {
  auto it = q.given.find(flag);
  return it == q.given.end() ? "" : it->second;
}

std::chrono::milliseconds Deadline(const fw::IO& io) {
  auto text = io.Env(kLiveDeadlineEnv);
  if (!text || text->empty() || text->size() > 9) return kLiveDeadline;
  for (char c : *text) {
    if (c < '0' || c > '9') return kLiveDeadline;
  }
  return std::chrono::milliseconds(std::stol(*text));
}

}  // namespace

fw::LiveSource LiveValues() {
  return [](const fw::LiveQuery& q, const fw::IO& io) -> std::string {
    // The deadline is real time; the cache's age is told by the I/O clock.
    auto now = io.Now();
    services::LiveRequest req{q.kind, Given(q, robot::flag::kRobotId), "",
                              std::chrono::system_clock::now() + Deadline(io)};
    Watchdog watchdog(req.deadline);
    // Reads the selection and the deployment settings; any failure there
    // means no candidates.
    auto ep = envconfig::GetConfigEnpoints(io);
    std::string key;
    if (q.kind == live::kRobots) {
      key = ep.TunnelGateway + "\n" + ep.ApiServer;
    } else if (q.kind == live::kTunnels || q.kind == live::kShells) {
      if (req.robot_id.empty()) return {};
      if (q.kind == live::kShells) req.tunnel_id = Given(q, robot::flag::kTunnelId);
      key = ep.TunnelGateway + "\n" + req.robot_id + "\n" + req.tunnel_id;
    } else if (q.kind == live::kS3Servers) {
      key = ep.MetaBackend;
    } else {
      return {};
    }
    auto dir = livecache::Dir(io);
    std::string path = dir ? *dir + "/" + livecache::FileName(ep.Env, q.kind, key) : "";
    if (dir) {
      if (auto cached = livecache::Read(path, now)) return *cached;
    }
    std::string out;
    if (!LoadLiveValues()(&req, &io, &out)) return {};
    if (dir) livecache::Write(*dir, path, out);
    return out;
  };
}

}  // namespace cmd
