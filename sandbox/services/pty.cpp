// A simulated robot's pseudo-terminal service: every session is a real shell
// in a real pseudo-terminal on this machine, started in a scratch folder.
// Sessions outlive attachments; output produced while nobody is attached is
// kept (up to a limit) and delivered on the next attachment. While attached,
// the shell's output is read only as fast as the client takes it: a bounded
// amount is on its way, and a shell printing more waits on its terminal, as
// it would on a slow real one. A session whose shell has exited is gone:
// attaching to it ends the stream at once, and the list no longer shows it.
//
// The stream's opening is recorded like any call, and every message the
// client sends on it is recorded after it, as is the client's half-close.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "robot_pty/robot_pty.grpc.pb.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

constexpr size_t kBacklogLimit = 64 * 1024;
// Output of an attached session read but not yet handed to the transport;
// gRPC's flow control bounds what lies beyond.
constexpr size_t kInFlightLimit = 1024 * 1024;
// Output that piles up while a message is being written goes out together,
// in messages of up to this size.
constexpr size_t kMessageLimit = 256 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
constexpr const char* kAttachMethod = "/robot_pty.PtyService/AttachSession";

robotlibs::Uuid FromPb(const utils::UUID& u) {
  robotlibs::Uuid id;
  if (u.uuid().size() == 16) std::copy(u.uuid().begin(), u.uuid().end(), id.bytes.begin());
  return id;
}

void ToPb(utils::UUID* out, const robotlibs::Uuid& id) {
  out->set_uuid(std::string(id.bytes.begin(), id.bytes.end()));
}

// The receiving end of a session's output: an attached stream. It reports
// through Session::Delivered each output byte it has handed on.
struct Sink {
  virtual ~Sink() = default;
  // False when the stream is over and takes nothing more.
  virtual bool Output(const char* data, size_t n) = 0;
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
    close(master_);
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
    in_flight_ = 0;
    if (!backlog_.empty()) {
      if (sink_->Output(backlog_.data(), backlog_.size())) in_flight_ = backlog_.size();
      backlog_.clear();
    }
    room_.notify_all();
    return true;
  }

  void Detach(Sink* sink) {
    std::lock_guard<std::mutex> lock(mu_);
    if (sink_ != sink) return;
    sink_ = nullptr;
    room_.notify_all();
  }

  // The sink has handed n output bytes on to the transport.
  void Delivered(Sink* sink, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (sink_ != sink) return;
    in_flight_ -= std::min(n, in_flight_);
    if (in_flight_ < kInFlightLimit) room_.notify_all();
  }

  // Without the session's lock: a shell that does not read its input may
  // keep this waiting, and its output must flow meanwhile.
  void Input(const std::string& bytes) {
    std::lock_guard<std::mutex> input(input_mu_);
    if (ended()) return;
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
      closing_ = true;  // the reader reads on to the end, room or not
      room_.notify_all();
    }
    if (pid > 0) {
      kill(-pid, SIGHUP);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  // Reads the shell's output and hands it on. While the attached client is
  // behind, nothing is read: the shell then waits on a full terminal, and no
  // byte is dropped or reordered. Detached, the output goes to the backlog.
  void ReadLoop() {
    std::vector<char> buf(kReadChunk);
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [&] { return !sink_ || in_flight_ < kInFlightLimit || closing_; });
      }
      ssize_t n = read(master_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      n += static_cast<ssize_t>(ReadMore(buf.data() + n, buf.size() - static_cast<size_t>(n)));
      std::lock_guard<std::mutex> lock(mu_);
      if (sink_) {
        if (sink_->Output(buf.data(), static_cast<size_t>(n))) in_flight_ += static_cast<size_t>(n);
      } else if (backlog_.size() < kBacklogLimit) {
        backlog_.append(buf.data(), static_cast<size_t>(n));
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;  // the terminal stays open until the session goes
    if (sink_) sink_->Ended();
    sink_ = nullptr;
  }

  // What else the terminal holds right now, up to n bytes, without waiting:
  // a terminal hands out a few KiB per read, and each read would otherwise
  // be a message of its own.
  size_t ReadMore(char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
      ssize_t r = read(master_, buf + got, n - got);
      if (r <= 0) break;  // the next read sees the end again
      got += static_cast<size_t>(r);
    }
    return got;
  }

  robotlibs::Uuid id_, robot_;
  pid_t pid_;
  int master_;
  int64_t created_;
  std::mutex input_mu_;  // one input write at a time
  std::mutex mu_;
  std::condition_variable room_;  // the reader waits here for the client
  Sink* sink_ = nullptr;
  size_t in_flight_ = 0;  // output handed to sink_ and not yet delivered
  std::string backlog_;
  bool ended_ = false, closing_ = false;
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

  // Called with the session's lock held: must not call back into it.
  bool Output(const char* data, size_t n) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_ || finish_pending_) return false;
    // The front message is being written; one queued behind it takes more
    // output, so that a client that is behind gets fewer, larger messages.
    if (queue_.size() > 1 && queue_.back().type() == robot_pty::PtyMsg::DATA &&
        queue_.back().data().size() + n <= kMessageLimit) {
      queue_.back().mutable_data()->append(data, n);
      return true;
    }
    robot_pty::PtyMsg m;
    m.set_type(robot_pty::PtyMsg::DATA);
    m.set_data(data, n);
    EnqueueLocked(std::move(m));
    return true;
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
    std::shared_ptr<Session> source;
    size_t delivered = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!queue_.empty()) {
        if (ok && queue_.front().type() == robot_pty::PtyMsg::DATA) {
          delivered = queue_.front().data().size();
        }
        queue_.pop_front();
      }
      if (!ok) queue_.clear();
      source = source_;
      if (!queue_.empty()) {
        StartWrite(&queue_.front());
      } else {
        writing_ = false;
        MaybeFinishLocked();
      }
    }
    // Outside the lock: the session calls Output with its own lock held.
    if (source && delivered) source->Delivered(this, delivered);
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
    {
      std::lock_guard<std::mutex> lock(mu_);
      source_ = session_;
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
    EnqueueLocked(std::move(m));
  }

  void EnqueueLocked(robot_pty::PtyMsg m) {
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
  std::shared_ptr<Session> source_;  // where delivered output is reported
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
