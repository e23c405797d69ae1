#include "cli/connect.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>

#include "cli/env_config/env_config.h"
#include "cli/trace_grpc.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/utils/file.h"
#include "robot-libs/log/log.h"

namespace cli {

namespace {

// The certificates of a PEM bundle that parse, re-encoded; other blocks are
// skipped the way a certificate pool skips them.
std::string UsableCertificates(const std::string& bundle) {
  std::string out;
  BIO* in = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
  while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    BIO* mem = BIO_new(BIO_s_mem());
    if (PEM_write_bio_X509(mem, cert) == 1) {
      char* data;
      long n = BIO_get_mem_data(mem, &data);
      out.append(data, static_cast<size_t>(n));
    }
    BIO_free(mem);
    X509_free(cert);
  }
  BIO_free(in);
  return out;
}

// Reads the CA bundle named by the deployment settings.
std::string LoadRoots(const fw::IO& io) {
  const std::string& path = robotlibs::GetDeployment(io.getenv).ca_bundle;
  std::string roots = UsableCertificates(robotlibs::util::ReadSettingsFile(path));
  if (roots.empty()) throw base::Error("credentials: failed to append certificates");
  return roots;
}

// A bounded receive window: enough to keep a stream flowing at full speed.
constexpr int kBoundedWindow = 1 << 20;

// While a call is open the connection is pinged (every 20 s by default), and
// a peer that has not answered a ping in time (10 s) is taken for dead: the
// call fails (Unavailable) instead of waiting for ever. An attached shell may
// be silent for hours; without this a server gone quiet would hold it for good.
Channel NewChannel(const std::string& target,
                   const std::shared_ptr<grpc::ChannelCredentials>& creds, const fw::IO& io,
                   ReceiveWindow window = ReceiveWindow::kGrowing) {
  const robotlibs::Timeouts& t = robotlibs::GetDeployment(io.getenv).timeouts;
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(t.keepalive_ms));
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, static_cast<int>(t.keepalive_timeout_ms));
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);  // keep pinging an idle call
  // A fleet listing, a stored value or a map list grows with the platform
  // past gRPC's 4 MiB default, but an answer without a bound can take all the
  // memory there is: the deployment sets it.
  args.SetMaxReceiveMessageSize(robotlibs::GetDeployment(io.getenv).grpc_max_answer_bytes);
  if (window == ReceiveWindow::kBounded) {
    args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, kBoundedWindow);
  }
  auto traced = TraceInterceptors(target);
  if (!traced.empty()) {
    return grpc::experimental::CreateCustomChannelWithInterceptors(target, creds, args,
                                                                   std::move(traced));
  }
  return grpc::CreateCustomChannel(target, creds, args);
}

// TLS that trusts these roots (PEM) and no others.
std::shared_ptr<grpc::ChannelCredentials> TrustingOnly(const std::string& roots) {
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = roots;
  return grpc::SslCredentials(opts);
}

Channel TlsChannel(const std::string& target, const std::string& roots, const fw::IO& io,
                   ReceiveWindow window) {
  return NewChannel(target, TrustingOnly(roots), io, window);
}

const char* CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "Canceled";
    case grpc::StatusCode::UNKNOWN: return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT: return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND: return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS: return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED: return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FailedPrecondition";
    case grpc::StatusCode::ABORTED: return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE: return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED: return "Unimplemented";
    case grpc::StatusCode::INTERNAL: return "Internal";
    case grpc::StatusCode::UNAVAILABLE: return "Unavailable";
    case grpc::StatusCode::DATA_LOSS: return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED: return "Unauthenticated";
    default: return nullptr;
  }
}

}  // namespace

Channel connectGrpc(const std::string& address, const fw::IO& io, ReceiveWindow window) {
  std::string roots;
  try {
    roots = LoadRoots(io);
  } catch (const base::Error& e) {
    robotlibs::log::Infof("net.crt err: %v", e.message());
    throw;
  }
  return TlsChannel(address, roots, io, window);
}

Channel connectInsecureGrpc(const std::string& address, const fw::IO& io) {
  return NewChannel(address, grpc::InsecureChannelCredentials(), io);
}

Channel ConnectTunnel(const fw::IO& io, ReceiveWindow window) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).TunnelGateway, io, window);
}
Channel ConnectOtaServer(const fw::IO& io) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).Ota, io);
}
Channel ConnectConfigServer(const fw::IO& io) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).ConfigManage, io);
}
Channel S3Connect(const fw::IO& io) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).MetaBackend, io);
}
Channel ConnectApiServer(const fw::IO& io) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).ApiServer, io);
}
Channel ConnectCustomerApiServer(const fw::IO& io) {
  return connectGrpc(envconfig::GetConfigEnpoints(io).CustomerApiServer, io);
}

Channel GrpcEndpoint::GetGrpcConnection(const fw::IO& io) const {
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (Tls) {
    try {
      creds = TrustingOnly(LoadRoots(io));
    } catch (const base::Error& e) {
      throw base::Error::Wrap("unable to load ca-certificates: %w", e);
    }
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  if (Target.empty()) {
    throw base::Error::Wrap("failed to dial gRPC server: %w", base::Error("empty target"));
  }
  return NewChannel(Target, creds, io);
}

void SetRobotRouting(grpc::ClientContext& ctx, const std::string& robot_id,
                     const std::string& tunnel_id) {
  ctx.AddMetadata("hostname", robot_id);
  if (!tunnel_id.empty()) ctx.AddMetadata("tunnel", tunnel_id);
}

void SetRobotRouting(grpc::ClientContext& ctx, const robotlibs::Uuid& robot) {
  ctx.AddMetadata("hostname", robot.String());
}

std::string MetadataValueProblem(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7E) return "not allowed in gRPC metadata (printable ASCII only)";
  }
  return "";
}

namespace {

// "Received message larger than max (N vs. M)" as gRPC words it when an
// answer is over the bound this side set: the answer's size and that bound.
bool AnswerOverBound(const grpc::Status& status, unsigned long long& size, long long& bound) {
  if (status.error_code() != grpc::StatusCode::RESOURCE_EXHAUSTED) return false;
  const std::string& m = status.error_message();
  int end = 0;
  if (std::sscanf(m.c_str(), "Received message larger than max (%llu vs. %lld)%n", &size, &bound,
                  &end) != 2 ||
      static_cast<size_t>(end) != m.size()) {
    return false;
  }
  // A server refusing what was sent to it words it the same way, with its
  // own bound.
  try {
    return bound == robotlibs::GetDeployment().grpc_max_answer_bytes;
  } catch (const base::Error&) {
    return false;
  }
}

}  // namespace

std::string StatusText(const grpc::Status& status) {
  unsigned long long size;
  long long bound;
  if (AnswerOverBound(status, size, bound)) {
    return "rpc error: code = ResourceExhausted desc = the answer of " + std::to_string(size) +
           " bytes is larger than the deployment setting grpc_max_answer_bytes allows (" +
           std::to_string(bound) + " bytes)";
  }
  const char* name = CodeName(status.error_code());
  std::string code = name ? name : "Code(" + std::to_string(static_cast<int>(status.error_code())) + ")";
  return "rpc error: code = " + code + " desc = " + status.error_message();
}

void Check(const grpc::Status& status) {
  if (!status.ok()) throw base::Error(StatusText(status));
}

}  // namespace cli
