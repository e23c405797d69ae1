#include "cli/pty_client.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "robot-libs/algorithm/error_queue.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli {

namespace {

using robot_pty::PtyMsg;

constexpr size_t kChunk = 1024;
// At the end of an attachment: how long the robot may take to end the stream
// after the half-close before the call is cancelled (a robot ends it as soon
// as it has read what was sent, so this is only spent on one that does not),
// and how long the tasks then have to return; a task still blocked after that
// (say in a write to a stalled output) is left to end with the process.
constexpr std::chrono::milliseconds kSettle{2000};
constexpr std::chrono::milliseconds kGrace{500};
constexpr const char* kEofKind = "eof";

// The error queues of an attachment, one per task.
enum Queue : size_t { kInputQueue, kOutputQueue, kWindowQueue, kQueueCount };

// The end-of-file condition: the input ended, or a send found the stream
// already ended by the robot side.
base::Error EofError() { return base::Error("EOF", kEofKind); }

// What the tasks of one attachment share. Each task holds a reference, so a
// task that outlives the attachment keeps it valid.
struct Attachment {
  explicit Attachment(const Terminal& t) : term(t) {}

  // One message on the stream; sends of all tasks are serialised.
  // Each message is on the socket when the send returns, so that nothing
  // typed is lost when the call is cancelled at the end.
  bool Send(const PtyMsg& msg) {
    std::lock_guard<std::timed_mutex> lock(send_mu);
    return stream->Write(msg, grpc::WriteOptions().set_write_through());
  }

  // Once only, and not on a call that is over. A sender stuck in a write
  // keeps the lock; then there is no half-close and the cancel follows.
  void HalfClose() {
    {
      std::lock_guard<std::mutex> lock(status_mu);
      if (status) return;
    }
    std::unique_lock<std::timed_mutex> lock(send_mu, kSettle);
    if (!lock || half_closed) return;
    half_closed = true;
    stream->WritesDone();
  }

  // The output task learnt how the call ended.
  void Ended(const grpc::Status& s) {
    std::lock_guard<std::mutex> lock(status_mu);
    status = s;
    status_cv.notify_all();
  }

  // What a failed send stands for. A call that failed before the robot sent
  // anything (the gateway refused it, the robot rejected the attach) fails
  // with its own error, as a call error does; a stream that the robot side
  // ended after answering is the end-of-file condition.
  base::Error SendFailure() {
    std::unique_lock<std::mutex> lock(status_mu);
    status_cv.wait(lock, [&] { return status.has_value() || stop; });
    if (status && !status->ok() && !answered) return base::Error(StatusText(*status));
    return EofError();
  }

  // Sets the stop flag; a task waiting in SendFailure stops waiting.
  void Stop() {
    std::lock_guard<std::mutex> lock(status_mu);
    stop = true;
    status_cv.notify_all();
  }

  Terminal term;
  grpc::ClientContext ctx;
  std::unique_ptr<grpc::ClientReaderWriterInterface<PtyMsg, PtyMsg>> stream;
  std::timed_mutex send_mu;
  bool half_closed = false;  // guarded by send_mu
  std::atomic<bool> stop{false};
  robotlibs::ErrorQueues queues{kQueueCount};
  std::optional<WindowChanges> window;
  Wakeup wake;                        // ends a pending read of the input task
  std::atomic<bool> answered{false};  // a message came from the robot

  // How the call ended, once the output task has collected its status.
  std::mutex status_mu;
  std::condition_variable status_cv;
  std::optional<grpc::Status> status;

  // Which tasks have returned.
  std::mutex task_mu;
  std::condition_variable task_cv;
  bool task_done[kQueueCount] = {};
};

void WindowTask(Attachment& a) {
  while (a.window->Next()) {
    WindowSize size;
    try {
      size = a.term.GetSize();
    } catch (const base::Error& e) {
      // Nothing valid to send; the attachment ends on this error anyway.
      a.queues.Put(kWindowQueue, e);
      continue;
    }
    PtyMsg msg;
    msg.set_type(PtyMsg::WINCH);
    msg.mutable_win()->set_rows(size.rows);
    msg.mutable_win()->set_cols(size.cols);
    if (!a.Send(msg)) a.queues.Put(kWindowQueue, a.SendFailure());
  }
  a.queues.Close(kWindowQueue);
}

void InputTask(Attachment& a) {
  std::vector<char> buf(kChunk);
  while (!a.stop) {
    std::optional<size_t> n;
    try {
      n = a.term.Read(buf.data(), buf.size(), a.wake);
    } catch (const base::Error& e) {
      a.queues.Put(kInputQueue, e);
      break;
    }
    if (!n) break;  // woken: the attachment has ended
    if (*n == 0) {
      a.queues.Put(kInputQueue, EofError());
      break;
    }
    if (a.stop) break;
    PtyMsg msg;
    msg.set_type(PtyMsg::DATA);
    msg.set_data(buf.data(), *n);
    if (!a.Send(msg)) {
      a.queues.Put(kInputQueue, a.SendFailure());
      break;
    }
  }
  a.queues.Close(kInputQueue);
}

// After the attachment: reads on, unseen, until the robot ends the stream (or
// the call is cancelled), and collects how the call ended.
void Drain(Attachment& a) {
  if (a.status) return;
  PtyMsg msg;
  while (a.stream->Read(&msg)) {
  }
  a.Ended(a.stream->Finish());
}

void OutputTask(Attachment& a) {
  PtyMsg msg;
  while (!a.stop) {
    if (!a.stream->Read(&msg)) {
      grpc::Status status = a.stream->Finish();
      a.Ended(status);
      a.queues.Put(kOutputQueue,
                   base::Error(status.ok() ? "Robot Disconnected" : StatusText(status)));
      break;
    }
    a.answered = true;
    if (a.stop) break;
    if (msg.type() != PtyMsg::DATA) {
      a.queues.Put(kOutputQueue, base::Error("Input Not Support Type"));
      break;
    }
    try {
      a.term.Write(msg.data().data(), msg.data().size());
    } catch (const base::Error& e) {
      a.queues.Put(kOutputQueue, e);
      break;
    }
  }
  a.queues.Close(kOutputQueue);
  Drain(a);
}

// The tasks of one attachment, and their end: everything that could keep a
// task waiting is released, then each task is joined, or left behind if it
// does not return within the grace period.
class Tasks {
 public:
  explicit Tasks(std::shared_ptr<Attachment> a) : a_(std::move(a)) {}
  ~Tasks() { End(); }

  void Start(Queue which, void (*task)(Attachment&)) {
    threads_[which] = std::thread([a = a_, which, task] {
      task(*a);
      {
        std::lock_guard<std::mutex> lock(a->task_mu);
        a->task_done[which] = true;
      }
      a->task_cv.notify_all();
    });
  }

  // Stops the window-change delivery and closes its queue (ending the window
  // task), then releases and collects the other tasks.
  void End() {
    if (ended_) return;
    ended_ = true;
    Attachment& a = *a_;
    a.Stop();
    if (a.window) {
      a.window->Stop();
      a.window->Close();
    }
    a.queues.Abandon();
    a.wake.Fire();
    // Nothing more goes to the robot. Cancelling at once could lose what was
    // sent last (the robot drops the messages of a cancelled call it has not
    // read yet, even the attach); after a half-close the robot reads them all
    // and ends the stream, which the output task (or a drain, if it never
    // started) waits for. Only then, or after a while, is the call cancelled.
    a.HalfClose();
    if (!threads_[kOutputQueue].joinable()) Start(kOutputQueue, Drain);
    if (!WaitForTasks(kSettle)) a.ctx.TryCancel();
    WaitForTasks(kGrace);
    bool reader_idle = true;
    for (size_t i = 0; i < kQueueCount; ++i) {
      if (!threads_[i].joinable()) continue;
      if (Done(i)) {
        threads_[i].join();
      } else {
        threads_[i].detach();
        if (i == kOutputQueue) reader_idle = false;
      }
    }
    // Collect the status of the call unless the output task did or is still
    // receiving.
    if (reader_idle && !a.status) {
      a.ctx.TryCancel();
      (void)a.stream->Finish();
    }
  }

 private:
  bool Done(size_t i) {
    std::lock_guard<std::mutex> lock(a_->task_mu);
    return a_->task_done[i];
  }

  // Waits until every started task has returned; false if some has not
  // within the time.
  bool WaitForTasks(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(a_->task_mu);
    return a_->task_cv.wait_for(lock, limit, [&] {
      for (size_t i = 0; i < kQueueCount; ++i) {
        if (threads_[i].joinable() && !a_->task_done[i]) return false;
      }
      return true;
    });
  }

  std::shared_ptr<Attachment> a_;
  std::thread threads_[kQueueCount];
  bool ended_ = false;
};

}  // namespace

PtyClient::PtyClient(std::unique_ptr<Stub> stub, Route route, Terminal terminal)
    : stub_(std::move(stub)), route_(std::move(route)), terminal_(terminal) {}

PtyClient::PtyClient(const Channel& channel, Route route, Terminal terminal)
    : PtyClient(robot_pty::PtyService::NewStub(channel), std::move(route), terminal) {}

robot_pty::ListSessionsResponse PtyClient::ListSessions() {
  return Call(*stub_, &Stub::ListSessions, google::protobuf::Empty(), route_);
}

robotlibs::Uuid PtyClient::CreateSession(const std::string& term_env, WindowSize win) {
  robot_pty::CreateSessionsRequest req;
  (*req.mutable_envs())["TERM"] = term_env;
  req.mutable_win()->set_rows(win.rows);
  req.mutable_win()->set_cols(win.cols);
  auto resp = Call(*stub_, &Stub::CreateSession, req, route_);
  return robotlibs::ToUUIDOrThrow(resp.has_sessionid() ? &resp.sessionid() : nullptr);
}

void PtyClient::CloseSession(const robotlibs::Uuid& session) {
  robot_pty::CloseSessionRequest req;
  *req.mutable_sessionid() = robotlibs::ToPbUUID(session);
  Call(*stub_, &Stub::CloseSession, req, route_);
}

void PtyClient::Attach(const robotlibs::Uuid& session) {
  // Received output comes in buffers of up to a few hundred KiB, freed as
  // soon as written. By default such buffers are mapped afresh and the heap
  // is trimmed after each, so every message costs newly zeroed pages; the
  // receive window bounds what is live at once, so keep them for reuse.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  auto a = std::make_shared<Attachment>(terminal_);
  route_(a->ctx);
  a->stream = stub_->AttachSession(&a->ctx);
  PtyMsg attach;
  attach.set_type(PtyMsg::ATTACH);
  *attach.mutable_sessionid() = robotlibs::ToPbUUID(session);
  if (!a->Send(attach)) {
    // The stream is already over; its status says why.
    grpc::Status status = a->stream->Finish();
    throw base::Error(status.ok() ? "EOF" : StatusText(status));
  }
  robotlibs::log::Infof("Attached to session %s", session.String());

  a->window.emplace();
  Tasks tasks(a);  // on every way out: signal clean-up, then the tasks end
  // The robot learns the current size at once, before any input can end the
  // attachment; when it cannot be read, the window task reports why.
  bool sent = false;
  try {
    WindowSize size = a->term.GetSize();
    PtyMsg msg;
    msg.set_type(PtyMsg::WINCH);
    msg.mutable_win()->set_rows(size.rows);
    msg.mutable_win()->set_cols(size.cols);
    sent = a->Send(msg);
  } catch (const base::Error&) {
  }
  tasks.Start(kWindowQueue, WindowTask);
  if (!sent) a->window->Push();

  RawMode raw(a->term);  // restored on every way out, before the above
  tasks.Start(kInputQueue, InputTask);
  tasks.Start(kOutputQueue, OutputTask);

  std::optional<base::Error> err = a->queues.WaitFirst({kInputQueue, kOutputQueue, kWindowQueue});
  if (err && err->Is(kEofKind)) {
    a->HalfClose();
    a->Stop();
    raw.Restore();
    a->window->Stop();
    return;
  }
  if (err) {
    robotlibs::log::Infof("Shell Input or Output exit: %s", err->message());
    a->Stop();
    raw.Restore();
    a->window->Stop();
    throw *err;
  }
  raw.Restore();
  a->window->Stop();
}

}  // namespace cli
