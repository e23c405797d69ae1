// A simulated robot's pseudo-terminal service: every session is a real shell
// in a real pseudo-terminal on this machine (pty_session.h), kept in one
// registry for all environments (pty_registry.h). A session whose shell has
// exited is gone: attaching to it ends the stream at once, and the list no
// longer shows it.
//
// The stream's opening is recorded like any call, and every message the
// client sends on it is recorded after it, as is the client's half-close.
#include <condition_variable>
#include <deque>
#include <string>
#include <thread>

#include "robot_pty/robot_pty.grpc.pb.h"
#include "sandbox/services/pty_registry.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

// Output that piles up while a message is being written goes out together,
// in messages of up to this size.
constexpr size_t kMessageLimit = 256 * 1024;
constexpr const char* kAttachMethod = "/robot_pty.PtyService/AttachSession";

robotlibs::Uuid FromPb(const utils::UUID& u) {
  robotlibs::Uuid id;
  if (u.uuid().size() == 16) std::copy(u.uuid().begin(), u.uuid().end(), id.bytes.begin());
  return id;
}

void ToPb(utils::UUID* out, const robotlibs::Uuid& id) {
  out->set_uuid(std::string(id.bytes.begin(), id.bytes.end()));
}

// One attachment of a client stream to a session.
class AttachReactor final : public grpc::ServerBidiReactor<robot_pty::PtyMsg, robot_pty::PtyMsg>,
                            public Sink {
 public:
  AttachReactor(Environment& env, grpc::CallbackServerContext* ctx) : env_(env), ctx_(ctx) {
    call_ = env_.BeginOnRobot(ctx, kAttachMethod, nullptr);
    if (!call_.ok()) {
      Finish(call_.status);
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
    session_ = FindSession(id, call_.robot.id);
    if (!session_) {
      std::lock_guard<std::mutex> lock(mu_);
      finish_status_ =
          grpc::Status(grpc::StatusCode::NOT_FOUND, "session " + id.String() + " not found");
      finish_pending_ = true;
      MaybeFinishLocked();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      source_ = session_;
    }
    if (call_.fault && call_.fault->attach_response) {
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
    if (call_.fault && call_.fault->end_stream_after_ms >= 0) {
      int ms = call_.fault->end_stream_after_ms;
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
  Call call_;  // the robot attached to, and the scripted fault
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
    return Unary(ctx, [&]() -> grpc::Status {
      auto call = env_.BeginOnRobot(ctx, "/robot_pty.PtyService/CreateSession", req);
      if (!call.ok()) return call.status;
      return Start(call.robot, *req, resp);
    });
  }

  grpc::ServerBidiReactor<robot_pty::PtyMsg, robot_pty::PtyMsg>* AttachSession(
      grpc::CallbackServerContext* ctx) override {
    return new AttachReactor(env_, ctx);
  }

  grpc::ServerUnaryReactor* ListSessions(grpc::CallbackServerContext* ctx,
                                         const google::protobuf::Empty* req,
                                         robot_pty::ListSessionsResponse* resp) override {
    return Unary(ctx, [&]() -> grpc::Status {
      auto call = env_.BeginOnRobot(ctx, "/robot_pty.PtyService/ListSessions", req);
      if (!call.ok()) return call.status;
      PruneEndedSessions();
      for (const auto& s : SessionsOf(call.robot.id)) {
        auto* out = resp->add_activesessions();
        ToPb(out->mutable_sessionid(), s->id());
        out->mutable_create_time()->set_seconds(s->created());
      }
      return grpc::Status::OK;
    });
  }

  grpc::ServerUnaryReactor* CloseSession(grpc::CallbackServerContext* ctx,
                                         const robot_pty::CloseSessionRequest* req,
                                         robot_pty::CloseSessionResponse* resp) override {
    return Unary(ctx, [&]() -> grpc::Status {
      auto call = env_.BeginOnRobot(ctx, "/robot_pty.PtyService/CloseSession", req);
      if (!call.ok()) return call.status;
      if (auto s = RemoveSession(FromPb(req->sessionid()), call.robot.id)) {
        s->Close();
        resp->set_result(robot_pty::SUCCESS);
      } else {
        resp->set_result(robot_pty::FAIL);
      }
      return grpc::Status::OK;
    });
  }

 private:
  // Answers a unary call with what body returns, as a synchronous handler
  // would.
  template <typename F>
  static grpc::ServerUnaryReactor* Unary(grpc::CallbackServerContext* ctx, F body) {
    auto* reactor = ctx->DefaultReactor();
    reactor->Finish(body());
    return reactor;
  }

  grpc::Status Start(const Robot& robot, const robot_pty::CreateSessionsRequest& req,
                     robot_pty::CreateSessionsResponse* resp) {
    PruneEndedSessions();
    std::string term = "xterm";
    if (auto it = req.envs().find("TERM"); it != req.envs().end()) term = it->second;
    auto session = Session::Start(robot.id, req.win().rows(), req.win().cols(), term);
    if (!session) {
      resp->set_result(robot_pty::FAIL);
      return grpc::Status(grpc::StatusCode::INTERNAL, "forkpty failed");
    }
    AddSession(session);
    resp->set_result(robot_pty::SUCCESS);
    ToPb(resp->mutable_sessionid(), session->id());
    return grpc::Status::OK;
  }

  Environment& env_;
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> PtyServices(Environment& env) {
  return {std::make_shared<PtyServiceImpl>(env)};
}

}  // namespace sandbox
