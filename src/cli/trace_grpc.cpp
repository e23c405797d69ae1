#include "cli/trace_grpc.h"

#include <google/protobuf/text_format.h>
#include <grpcpp/grpcpp.h>

#include <chrono>

#include "robot-libs/trace/trace.h"

namespace cli {

namespace {

namespace pb = google::protobuf;
namespace gx = grpc::experimental;
namespace trace = robotlibs::trace;

void Redact(pb::Message* m) {
  const pb::Reflection* r = m->GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(*m, &fields);
  for (const auto* f : fields) {
    if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) Redact(r->MutableRepeatedMessage(m, f, i));
      } else {
        Redact(r->MutableMessage(m, f));
      }
    } else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING && trace::SecretName(f->name())) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) r->SetRepeatedString(m, f, i, trace::kRedacted);
      } else {
        r->SetString(m, f, trace::kRedacted);
      }
    }
  }
}

class Tracer : public gx::Interceptor {
 public:
  Tracer(gx::ClientRpcInfo* info, const std::string& target)
      : info_(info), target_(target), unary_(info->type() == gx::ClientRpcInfo::Type::UNARY) {}

  void Intercept(gx::InterceptorBatchMethods* m) override {
    using H = gx::InterceptionHookPoints;
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_INITIAL_METADATA)) {
      start_ = std::chrono::steady_clock::now();
      metadata_.clear();
      for (const auto& [k, v] : *m->GetSendInitialMetadata()) {
        if (!metadata_.empty()) metadata_ += ", ";
        metadata_ += k + ": " + (trace::SecretName(k) ? trace::kRedacted : "\"" + v + "\"");
      }
    }
    const pb::Message* request = nullptr;
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_MESSAGE)) {
      request = static_cast<const pb::Message*>(m->GetSendMessage());
      if (request) {
        ++sent_messages_;
        sent_ += request->ByteSizeLong();
      }
    }
    if (m->QueryInterceptionHookPoint(H::PRE_SEND_INITIAL_METADATA)) {
      std::string line = std::string("grpc start ") + info_->method() + " target=" + target_ +
                         " metadata={" + metadata_ + "} deadline=" + Deadline();
      if (unary_ && request) {
        line += " request=" + TraceText(*request) + " (" + std::to_string(request->ByteSizeLong()) +
                " bytes)";
      }
      trace::Line(line);
    }
    if (m->QueryInterceptionHookPoint(H::POST_RECV_MESSAGE)) {
      if (auto* answer = static_cast<const pb::Message*>(m->GetRecvMessage())) {
        ++received_messages_;
        received_ += answer->ByteSizeLong();
        if (unary_) answer_ = TraceText(*answer);
      }
    }
    if (m->QueryInterceptionHookPoint(H::POST_RECV_STATUS)) {
      const grpc::Status* st = m->GetRecvStatus();
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      std::string line = std::string("grpc end ") + info_->method() + " status=" +
                         std::to_string(st ? st->error_code() : -1) + " message=\"" +
                         trace::Cut(st ? st->error_message() : "") + "\" sent=" +
                         std::to_string(sent_) + " received=" + std::to_string(received_);
      if (!unary_) {
        line += " messages_sent=" + std::to_string(sent_messages_) +
                " messages_received=" + std::to_string(received_messages_);
      }
      line += " duration=" + trace::Took(took);
      if (unary_ && received_messages_) line += " answer=" + answer_;
      trace::Line(line);
    }
    m->Proceed();
  }

 private:
  std::string Deadline() const {
    auto d = info_->client_context()->deadline();
    if (d == std::chrono::system_clock::time_point::max()) return "none";
    auto left = std::chrono::duration<double>(d - std::chrono::system_clock::now()).count();
    return trace::Took(left);
  }

  gx::ClientRpcInfo* info_;
  std::string target_;
  bool unary_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string metadata_, answer_;
  size_t sent_ = 0, received_ = 0, sent_messages_ = 0, received_messages_ = 0;
};

class TracerFactory : public gx::ClientInterceptorFactoryInterface {
 public:
  explicit TracerFactory(std::string target) : target_(std::move(target)) {}
  gx::Interceptor* CreateClientInterceptor(gx::ClientRpcInfo* info) override {
    return new Tracer(info, target_);
  }

 private:
  std::string target_;
};

}  // namespace

std::string TraceText(const pb::Message& m) {
  std::unique_ptr<pb::Message> copy(m.New());
  copy->CopyFrom(m);
  Redact(copy.get());
  pb::TextFormat::Printer p;
  p.SetSingleLineMode(true);
  p.SetUseUtf8StringEscaping(true);
  std::string text;
  p.PrintToString(*copy, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return "{" + trace::Cut(text) + "}";
}

std::vector<std::unique_ptr<gx::ClientInterceptorFactoryInterface>> TraceInterceptors(
    const std::string& target) {
  std::vector<std::unique_ptr<gx::ClientInterceptorFactoryInterface>> out;
  if (trace::Api()) out.push_back(std::make_unique<TracerFactory>(target));
  return out;
}

}  // namespace cli
