// The gRPC side of the request trace: an interceptor every channel gets
// while QUILLMERE_DEBUG=api is set, and the redacted text form of messages.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/client_interceptor.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

// The stub option of a call whose messages travel as grpc::ByteBuffer (a
// generic call), so that the trace reads them as bytes and not as messages.
inline constexpr const char* kBytesCall = "bytes";

// The interceptors of a channel to target: the tracer while the trace is
// on, none otherwise.
std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
TraceInterceptors(const std::string& target);

}  // namespace cli
