// The gRPC side of the request trace: an interceptor every channel gets
// while QUILLMERE_DEBUG=api is set, and the redacted text form of messages.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/client_interceptor.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

// The single-line text form with secret-looking string fields redacted,
// cut to the trace's bound.
std::string TraceText(const google::protobuf::Message& m);

// The interceptors of a channel to target: the tracer while the trace is
// on, none otherwise.
std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
TraceInterceptors(const std::string& target);

}  // namespace cli
