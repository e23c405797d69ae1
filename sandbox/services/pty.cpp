// A simulated robot's pseudo-terminal service: every session is a real shell
// in a real pseudo-terminal on this machine, started in a scratch folder.
// Sessions outlive attachments; output produced while nobody is attached is
// kept (up to a limit) and delivered on the next attachment. A session whose
// shell has exited is gone: attaching to it ends the stream at once, and the
// list no longer shows it.
//
// The stream's opening is recorded like any call, and every message the
// client sends on it is recorded after it, as is the client's half-close.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "robot_pty/robot_pty.grpc.pb.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

constexpr size_t kBacklogLimit = 64 * 1024;
constexpr const char* kAttachMethod = "/robot_pty.PtyService/AttachSession";

robotlibs::Uuid FromPb(const utils::UUID& u) {
  robotlibs::Uuid id;
  if (u.uuid().size() == 16) std::copy(u.uuid().begin(), u.uuid().end(), id.bytes.begin());
  return id;
}

void ToPb(utils::UUID* out, const robotlibs::Uuid& id) {
  out->set_uuid(std::string(id.bytes.begin(), id.bytes.end()));
}

// The receiving end of a session's output: an attached stream.
struct Sink {
  virtual ~Sink() = default;
  virtual void Output(const std::string& bytes) = 0;
  virtual void Ended() = 0;
};

class Session {
 public:
  Session(robotlibs::Uuid id, robotlibs::Uuid robot, pid_t pid, int master)
      : id_(id), robot_(robot), pid_(pid), master_(master), created_(time(nullptr)) {
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~Session() {
    Close();
    if (reader_.joinable()) reader_.join();
  }

  const robotlibs::Uuid& id() const { return id_; }
  const robotlibs::Uuid& robot() const { return robot_; }
  int64_t created() const { return created_; }
  bool ended() {
    std::lock_guard<std::mutex> lock(mu_);
    return ended_;
  }

  // Attaches a sink; the backlog is delivered first. Returns false if the
  // shell has already ended.
  bool Attach(Sink* sink) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return false;
    sink_ = sink;
    if (!backlog_.empty()) {
      sink_->Output(backlog_);
      backlog_.clear();
    }
    return true;
  }

  void Detach(Sink* sink) {
    std::lock_guard<std::mutex> lock(mu_);
    if (sink_ == sink) sink_ = nullptr;
  }

  void Input(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return;
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  void Resize(uint32_t rows, uint32_t cols) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  void Close() {
    pid_t pid;
    {
      std::lock_guard<std::mutex> lock(mu_);
      pid = pid_;
      pid_ = -1;
    }
    if (pid > 0) {
      kill(-pid, SIGHUP);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  void ReadLoop() {
    char buf[4096];
    while (true) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mu_);
      if (sink_) {
        sink_->Output(std::string(buf, static_cast<size_t>(n)));
      } else if (backlog_.size() < kBacklogLimit) {
        backlog_.append(buf, static_cast<size_t>(n));
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    close(master_);
    if (sink_) sink_->Ended();
    sink_ = nullptr;
  }

  robotlibs::Uuid id_, robot_;
  pid_t pid_;
  int master_;
  int64_t created_;
  std::mutex mu_;
  Sink* sink_ = nullptr;
  std::string backlog_;
  bool ended_ = false;
  std::thread reader_;
};

// Every session of every environment, so that shutdown can end them all.
struct Registry {
  std::mutex mu;
  std::map<robotlibs::Uuid, std::shared_ptr<Session>> sessions;
};

Registry& Sessions() {
  static Registry r;
  return r;
}

std::shared_ptr<Session> FindSession(const robotlibs::Uuid& id, const robotlibs::Uuid& robot) {
  auto& reg = Sessions();
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.sessions.find(id);
  if (it == reg.sessions.end() || it->second->robot() != robot) return nullptr;
  return it->second;
}

// Forgets the sessions whose shell has exited (reaping it), outside the
// registry's lock.
void PruneEnded() {
  std::vector<std::shared_ptr<Session>> gone;
  {
    auto& reg = Sessions();
    std::lock_guard<std::mutex> lock(reg.mu);
    for (auto it = reg.sessions.begin(); it != reg.sessions.end();) {
      if (it->second->ended()) {
        gone.push_back(it->second);
        it = reg.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) s->Close();
}

// The sandbox's own environment with the given variables set.
std::vector<std::string> ShellEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!set.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

std::string ScratchRoot() {
  const char* s = getenv("QUILLMERE_SANDBOX_STATE");
  return std::string(s ? s : "/tmp") + "/shells";
}

// One attachment of a client stream to a session.
class AttachReactor final : public grpc::ServerBidiReactor<robot_pty::PtyMsg, robot_pty::PtyMsg>,
                            public Sink {
 public:
  AttachReactor(Environment& env, grpc::CallbackServerContext* ctx) : env_(env), ctx_(ctx) {
    auto st = env_.Begin(ctx, kAttachMethod, nullptr, true, &robot_, &fault_);
    if (!st.ok()) {
      Finish(st);
      return;
    }
    StartRead(&in_);
  }

  void Output(const std::string& bytes) override {
    robot_pty::PtyMsg m;
    m.set_type(robot_pty::PtyMsg::DATA);
    m.set_data(bytes);
    Enqueue(std::move(m));
  }

  void Ended() override { EndStream(); }

  void OnReadDone(bool ok) override {
    if (!ok) {  // the client half-closed or went away
      if (!ctx_->IsCancelled()) env_.RecordHalfClose(ctx_, kAttachMethod);
      Detach();
      EndStream();
      return;
    }
    env_.RecordMessage(ctx_, kAttachMethod, in_);
    switch (in_.type()) {
      case robot_pty::PtyMsg::ATTACH:
        OnAttach();
        break;
      case robot_pty::PtyMsg::DATA:
        if (session_) session_->Input(in_.data());
        break;
      case robot_pty::PtyMsg::WINCH:
        if (session_) session_->Resize(in_.win().rows(), in_.win().cols());
        break;
      default:
        break;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (finished_) return;  // no operation may start after Finish
    }
    StartRead(&in_);
  }

  void OnWriteDone(bool ok) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!queue_.empty()) queue_.pop_front();
    if (!ok) queue_.clear();
    if (!queue_.empty()) {
      StartWrite(&queue_.front());
      return;
    }
    writing_ = false;
    MaybeFinishLocked();
  }

  void OnCancel() override { Detach(); }

  void OnDone() override {
    Detach();
    {
      std::unique_lock<std::mutex> lock(timer_mu_);
      done_ = true;
      timer_cv_.notify_all();
    }
    if (timer_.joinable()) timer_.join();
    delete this;
  }

 private:
  void OnAttach() {
    auto id = FromPb(in_.sessionid());
    session_ = FindSession(id, robot_.id);
    if (!session_) {
      std::lock_guard<std::mutex> lock(mu_);
      finish_status_ = grpc::Status(grpc::StatusCode::NOT_FOUND,
                                    "session " + id.String() + " not found");
      finish_pending_ = true;
      MaybeFinishLocked();
      return;
    }
    if (fault_ && fault_->attach_response) {
      robot_pty::PtyMsg m;
      m.set_type(robot_pty::PtyMsg::ATTACH_RESPONSE);
      ToPb(m.mutable_sessionid(), id);
      Enqueue(std::move(m));
    }
    if (!session_->Attach(this)) {
      session_.reset();
      EndStream();
      return;
    }
    if (fault_ && fault_->end_stream_after_ms >= 0) {
      int ms = fault_->end_stream_after_ms;
      timer_ = std::thread([this, ms] {
        std::unique_lock<std::mutex> lock(timer_mu_);
        if (!timer_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
          lock.unlock();
          Detach();
          EndStream();
        }
      });
    }
  }

  void Detach() {
    if (session_) session_->Detach(this);
  }

  void Enqueue(robot_pty::PtyMsg m) {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || finish_pending_) return;
    queue_.push_back(std::move(m));
    if (!writing_) {
      writing_ = true;
      StartWrite(&queue_.front());
    }
  }

  void EndStream() {
    std::lock_guard<std::mutex> lock(mu_);
    finish_pending_ = true;
    MaybeFinishLocked();
  }

  void MaybeFinishLocked() {
    if (finish_pending_ && !writing_ && !finished_) {
      finished_ = true;
      Finish(finish_status_);
    }
  }

  Environment& env_;
  grpc::CallbackServerContext* ctx_;
  Robot robot_;
  std::optional<Fault> fault_;
  robot_pty::PtyMsg in_;
  std::shared_ptr<Session> session_;
  std::mutex mu_;
  std::deque<robot_pty::PtyMsg> queue_;
  bool writing_ = false, finish_pending_ = false, finished_ = false;
  grpc::Status finish_status_ = grpc::Status::OK;
  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  bool done_ = false;
  std::thread timer_;
};

class PtyServiceImpl final : public robot_pty::PtyService::CallbackService {
 public:
  explicit PtyServiceImpl(Environment& env) : env_(env) {}

  grpc::ServerUnaryReactor* CreateSession(grpc::CallbackServerContext* ctx,
                                          const robot_pty::CreateSessionsRequest* req,
                                          robot_pty::CreateSessionsResponse* resp) override {
    auto* reactor = ctx->DefaultReactor();
    Robot robot;
    auto st = env_.Begin(ctx, "/robot_pty.PtyService/CreateSession", req, true, &robot);
    if (st.ok()) st = Start(robot, *req, resp);
    reactor->Finish(st);
    return reactor;
  }

  grpc::ServerBidiReactor<robot_pty::PtyMsg, robot_pty::PtyMsg>* AttachSession(
      grpc::CallbackServerContext* ctx) override {
    return new AttachReactor(env_, ctx);
  }

  grpc::ServerUnaryReactor* ListSessions(grpc::CallbackServerContext* ctx,
                                         const google::protobuf::Empty* req,
                                         robot_pty::ListSessionsResponse* resp) override {
    auto* reactor = ctx->DefaultReactor();
    Robot robot;
    auto st = env_.Begin(ctx, "/robot_pty.PtyService/ListSessions", req, true, &robot);
    if (st.ok()) {
      PruneEnded();
      auto& reg = Sessions();
      std::lock_guard<std::mutex> lock(reg.mu);
      std::vector<std::shared_ptr<Session>> mine;
      for (const auto& [id, s] : reg.sessions) {
        if (s->robot() == robot.id) mine.push_back(s);
      }
      std::sort(mine.begin(), mine.end(),
                [](const auto& a, const auto& b) { return a->created() < b->created(); });
      for (const auto& s : mine) {
        auto* out = resp->add_activesessions();
        ToPb(out->mutable_sessionid(), s->id());
        out->mutable_create_time()->set_seconds(s->created());
      }
    }
    reactor->Finish(st);
    return reactor;
  }

  grpc::ServerUnaryReactor* CloseSession(grpc::CallbackServerContext* ctx,
                                         const robot_pty::CloseSessionRequest* req,
                                         robot_pty::CloseSessionResponse* resp) override {
    auto* reactor = ctx->DefaultReactor();
    Robot robot;
    auto st = env_.Begin(ctx, "/robot_pty.PtyService/CloseSession", req, true, &robot);
    if (st.ok()) {
      std::shared_ptr<Session> s = FindSession(FromPb(req->sessionid()), robot.id);
      if (s) {
        {
          auto& reg = Sessions();
          std::lock_guard<std::mutex> lock(reg.mu);
          reg.sessions.erase(s->id());
        }
        s->Close();
        resp->set_result(robot_pty::SUCCESS);
      } else {
        resp->set_result(robot_pty::FAIL);
      }
    }
    reactor->Finish(st);
    return reactor;
  }

 private:
  grpc::Status Start(const Robot& robot, const robot_pty::CreateSessionsRequest& req,
                     robot_pty::CreateSessionsResponse* resp) {
    PruneEnded();
    robotlibs::Uuid id = robotlibs::NewRandomUuid();
    std::string dir = ScratchRoot();
    mkdir(dir.c_str(), 0700);
    dir += "/" + id.String();
    mkdir(dir.c_str(), 0700);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(req.win().rows());
    ws.ws_col = static_cast<unsigned short>(req.win().cols());
    std::string term = "xterm";
    if (auto it = req.envs().find("TERM"); it != req.envs().end()) term = it->second;
    // Everything the child needs is made before the fork: a child of a
    // threaded process may only make async-signal-safe calls.
    std::vector<std::string> env_strings = ShellEnvironment(
        {{"TERM", term}, {"HOME", dir}, {"PS1", "robot$ "}, {"QUILLMERE_ROBOT", robot.id.String()}});
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
      resp->set_result(robot_pty::FAIL);
      return grpc::Status(grpc::StatusCode::INTERNAL, "forkpty failed");
    }
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      // The sandbox blocks and ignores signals a shell must see: Ctrl-C
      // (SIGINT) has to reach the remote shell's jobs.
      for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) signal(sig, SIG_DFL);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execle("/bin/bash", "bash", "--noprofile", "--norc", "-i", static_cast<char*>(nullptr),
             envp.data());
      execle("/bin/sh", "sh", "-i", static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    auto session = std::make_shared<Session>(id, robot.id, pid, master);
    {
      auto& reg = Sessions();
      std::lock_guard<std::mutex> lock(reg.mu);
      reg.sessions[id] = session;
    }
    resp->set_result(robot_pty::SUCCESS);
    ToPb(resp->mutable_sessionid(), id);
    return grpc::Status::OK;
  }

  Environment& env_;
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> PtyServices(Environment& env) {
  return {std::make_shared<PtyServiceImpl>(env)};
}

void StopAllShells() {
  std::map<robotlibs::Uuid, std::shared_ptr<Session>> all;
  {
    auto& reg = Sessions();
    std::lock_guard<std::mutex> lock(reg.mu);
    all.swap(reg.sessions);
  }
  for (auto& [id, s] : all) s->Close();
}

}  // namespace sandbox
