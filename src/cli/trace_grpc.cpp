/*
 * Writes a "grpc start" and a "grpc end" trace line for the calls of a channel. The factory makes
 * one Tracer per call, which adds up message sizes and counts across the call's batches until the
 * status arrives. Contents are shown for unary calls, while streams are only measured. Whether
 * messages are raw bytes is looked up in a mutex-guarded set of contexts when the Tracer is built,
 * so a BytesCall has to exist before its call is started.
 */
#include "cli/trace_grpc.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <chrono>
#include <mutex>
#include <unordered_set>

#include "cli/trace_text.h"
#include "robot-libs/trace/trace.h"

namespace cli {

namespace {

namespace pb = google::protobuf;
namespace gx = grpc::experimental;
namespace trace = robotlibs::trace;

// A message that passed through a call, a generated message or for a
// generic call its bytes: its size into *size, and when shown its text (the
// bytes read as the method's message type).
std::string Passed(const void* msg, bool bytes, const pb::Descriptor* type, bool shown,
                   size_t* size) {
  if (!bytes) {
    const auto* m = static_cast<const pb::Message*>(msg);
    *size = m->ByteSizeLong();
    return shown ? TraceText(*m) : "";
  }
  grpc::ByteBuffer copy(*static_cast<const grpc::ByteBuffer*>(msg));  // shares the slices
  *size = copy.Length();
  if (!shown) return "";
  // Without a descriptor the bytes cannot be read as fields, so their size stands in for the text.
  if (!type) return "[" + std::to_string(*size) + " bytes]";
  grpc::ProtoBufferReader reader(&copy);
  return TraceWire(type, &reader);
}

// "/pkg.Service/Method" in the generated descriptors.
const pb::MethodDescriptor* FindMethod(const char* path) {
  // "/pkg.Service/Method" becomes "pkg.Service.Method", the full name the pool is searched by. The
  // result is null when there is no slash left or the method is not in the generated pool.
  std::string name = path[0] == '/' ? path + 1 : path;
  auto slash = name.rfind('/');
  if (slash == std::string::npos) return nullptr;
  name[slash] = '.';
  return pb::DescriptorPool::generated_pool()->FindMethodByName(name);
}

class Tracer : public gx::Interceptor {
 public:
  Tracer(gx::ClientRpcInfo* info, const std::string& target)
      : info_(info),
        target_(target),
        unary_(info->type() == gx::ClientRpcInfo::Type::UNARY),
        bytes_(BytesCall::Marked(info->client_context())) {
    // Only byte calls need the types looked up, since a generated message carries its own
    // descriptor. For an unknown method they stay null and Passed gives sizes only.
    if (bytes_) {
      if (const auto* method = FindMethod(info->method())) {
        request_type_ = method->input_type();
        answer_type_ = method->output_type();
      }
    }
  }

  // One batch can hit several hook points at once, so the order of the checks matters: metadata
  // and request are gathered before the start line that prints them.
  void Intercept(gx::InterceptorBatchMethods* m) override {
    using H = gx::InterceptionHookPoints;
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_INITIAL_METADATA)) {
      // Replaces the construction time, so the duration counts from the sending of the metadata.
      start_ = std::chrono::steady_clock::now();
      metadata_.clear();
      for (const auto& [k, v] : *m->GetSendInitialMetadata()) {
        if (!metadata_.empty()) metadata_ += ", ";
        metadata_ += k + ": " + (trace::SecretName(k) ? trace::kRedacted : trace::Quoted(v));
      }
    }
    std::string request;
    size_t request_size = 0;
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_MESSAGE)) {
      if (const void* msg = m->GetSendMessage()) {
        ++sent_messages_;
        request = Passed(msg, bytes_, request_type_, unary_, &request_size);
        sent_ += request_size;
      }
    }
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_INITIAL_METADATA)) {
      std::string line = std::string("grpc start ") + info_->method() + " target=" + target_ +
                         " metadata={" + metadata_ + "} deadline=" + Deadline();
      // Even a message without fields has the text "{}", so an empty request means that no message
      // came with this batch.
      if (unary_ && !request.empty()) {
        line += " request=" + request + " (" + std::to_string(request_size) + " bytes)";
      }
      trace::Line(line);
    }
    if (m->QueryInterceptionHookPoint(H::POST_RECV_MESSAGE)) {
      // A receive that brought no message gives null and is not counted.
      if (const void* answer = m->GetRecvMessage()) {
        ++received_messages_;
        size_t size = 0;
        std::string text = Passed(answer, bytes_, answer_type_, unary_, &size);
        if (unary_) answer_ = std::move(text);
        received_ += size;
      }
    }
    if (m->QueryInterceptionHookPoint(H::POST_RECV_STATUS)) {
      const grpc::Status* st = m->GetRecvStatus();
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      std::string line = std::string("grpc end ") + info_->method() + " status=" +
                         std::to_string(st ? st->error_code() : -1) + " message=" +
                         trace::Quoted(st ? st->error_message() : "") + " sent=" +
                         std::to_string(sent_) + " received=" + std::to_string(received_);
      if (!unary_) {
        line += " messages_sent=" + std::to_string(sent_messages_) +
                " messages_received=" + std::to_string(received_messages_);
      }
      line += " duration=" + trace::Took(took);
      // A call that failed before any answer arrived has no answer part.
      if (unary_ && received_messages_) line += " answer=" + answer_;
      trace::Line(line);
    }
    // Every path has to get here: the batch does not go on until Proceed is called.
    m->Proceed();
  }

 private:
  std::string Deadline() const {
    // The deadline is a wall-clock point, so it is compared with the system clock, unlike the
    // duration. The largest time point means none was set; one 5 seconds ahead is shown as about 5
    // seconds left, and one already past gives a negative time.
    auto d = info_->client_context()->deadline();
    if (d == std::chrono::system_clock::time_point::max()) return "none";
    auto left = std::chrono::duration<double>(d - std::chrono::system_clock::now()).count();
    return trace::Took(left);
  }

  gx::ClientRpcInfo* info_;
  std::string target_;
  bool unary_;
  bool bytes_;
  const pb::Descriptor* request_type_ = nullptr;
  const pb::Descriptor* answer_type_ = nullptr;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string metadata_, answer_;
  // Bytes and messages in each direction, summed over the whole call.
  size_t sent_ = 0, received_ = 0, sent_messages_ = 0, received_messages_ = 0;
};

class TracerFactory : public gx::ClientInterceptorFactoryInterface {
 public:
  explicit TracerFactory(std::string target) : target_(std::move(target)) {}
  gx::Interceptor* CreateClientInterceptor(gx::ClientRpcInfo* info) override {
    // gRPC takes ownership of the returned pointer and deletes the tracer with the call's other
    // state.
    return new Tracer(info, target_);
  }

 private:
  std::string target_;
};

// Guards the set below, as calls may start and end on different threads. Contexts are compared by
// address and not dereferenced.
std::mutex g_bytes_mu;
std::unordered_set<const grpc::ClientContext*> g_bytes_calls;

}  // namespace

BytesCall::BytesCall(const grpc::ClientContext* ctx) : ctx_(ctx) {
  std::lock_guard<std::mutex> lock(g_bytes_mu);
  g_bytes_calls.insert(ctx);
}

BytesCall::~BytesCall() {
  std::lock_guard<std::mutex> lock(g_bytes_mu);
  // Removes the address, as a later context may be placed at the same one and would pass for a
  // byte call. A context is held once however often it is marked, so the first mark to end clears
  // it.
  g_bytes_calls.erase(ctx_);
}

bool BytesCall::Marked(const grpc::ClientContext* ctx) {
  std::lock_guard<std::mutex> lock(g_bytes_mu);
  return g_bytes_calls.count(ctx) > 0;
}

std::vector<std::unique_ptr<gx::ClientInterceptorFactoryInterface>> TraceInterceptors(
    const std::string& target) {
  std::vector<std::unique_ptr<gx::ClientInterceptorFactoryInterface>> out;
  // Decided when the list is built: a channel created while the trace is off gets no tracer later.
  if (trace::Api()) out.push_back(std::make_unique<TracerFactory>(target));
  return out;
}

}  // namespace cli
