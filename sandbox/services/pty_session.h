// One shell session of a simulated robot: a real shell in a real
// pseudo-terminal on this machine, started in a scratch folder of its own.
// The session outlives attachments; output produced while nobody is
// attached is kept (up to a limit) and delivered on the next attachment.
// While attached, the shell's output is read only as fast as the client
// takes it: a bounded amount is on its way, and a shell printing more waits
// on its terminal, as it would on a slow real one.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "robot-libs/protobuf/uuid.h"

namespace sandbox {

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
  // Starts a shell for robot in a terminal of rows x cols of type term.
  // Null when the terminal cannot be made.
  static std::shared_ptr<Session> Start(const robotlibs::Uuid& robot, uint32_t rows, uint32_t cols,
                                        const std::string& term);

  Session(robotlibs::Uuid id, robotlibs::Uuid robot, pid_t pid, int master);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const robotlibs::Uuid& id() const { return id_; }
  const robotlibs::Uuid& robot() const { return robot_; }
  int64_t created() const { return created_; }
  // The shell has exited.
  bool ended();

  // Attaches a sink; the backlog is delivered first. Returns false if the
  // shell has already ended.
  bool Attach(Sink* sink);
  void Detach(Sink* sink);
  // The sink has handed n output bytes on to the transport.
  void Delivered(Sink* sink, size_t n);

  // Without the session's lock: a shell that does not read its input may
  // keep this waiting, and its output must flow meanwhile.
  void Input(const std::string& bytes);
  void Resize(uint32_t rows, uint32_t cols);
  // Ends the shell (and reaps it); the output read so far is still handed on.
  void Close();

 private:
  void ReadLoop();
  size_t ReadMore(char* buf, size_t n);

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

}  // namespace sandbox
