// The gRPC side of the request trace: an interceptor every channel gets
// while QUILLMERE_DEBUG=api is set, and the redacted text form of messages.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/client_interceptor.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

// Marks the call of a context as one whose messages travel as
// grpc::ByteBuffer (a generic call), for the mark's life, so that the trace
// reads them as bytes and not as messages.
class BytesCall {
 public:
  explicit BytesCall(const grpc::ClientContext* ctx);
  ~BytesCall();
  BytesCall(const BytesCall&) = delete;
  BytesCall& operator=(const BytesCall&) = delete;
  static bool Marked(const grpc::ClientContext* ctx);

 private:
  const grpc::ClientContext* ctx_;
};

// The interceptors of a channel to target: the tracer while the trace is
// on, none otherwise.
std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
TraceInterceptors(const std::string& target);

}  // namespace cli
