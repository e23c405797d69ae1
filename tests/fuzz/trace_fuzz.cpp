// The request trace's text of any bytes read as a message, with secrets
// planted around them: under secret names (a store's keys, a map value
// under a secret key), in a field this build does not know, and inside a
// JSON and a YAML document in a text. No planted secret may show, the text
// is one line without a control byte, and it stays within its bound. The
// first byte picks the message type and the bound.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/trace_text.h"
#include "config_manage/config_manage.pb.h"
#include "meta_backend/meta_backend.pb.h"
#include "robot_pty/robot_pty.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"

namespace {

const std::string kPlanted = "PLANTED-s3cr3t-91f";

void Tag(std::string& out, int number, int wire_type) {
  uint32_t tag = static_cast<uint32_t>(number) << 3 | static_cast<uint32_t>(wire_type);
  while (tag >= 0x80) {
    out += static_cast<char>(tag | 0x80);
    tag >>= 7;
  }
  out += static_cast<char>(tag);
}

void Delimited(std::string& out, int number, const std::string& value) {
  Tag(out, number, 2);
  size_t n = value.size();
  while (n >= 0x80) {
    out += static_cast<char>(n | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
  out += value;
}

// The planted fields, appended to the fuzzer's bytes: a later field of the
// same number is read after the fuzzer's own.
std::string Planted(int type) {
  std::string out;
  Delimited(out, 900, kPlanted);  // unknown to every type
  switch (type) {
    case 0: {
      meta_backend::GetObjResponse r;
      r.mutable_s3token()->set_sk(kPlanted);
      r.mutable_s3token()->set_ak(kPlanted);
      r.mutable_content()->set_description(R"({"db":{"password":")" + kPlanted + R"("}})");
      r.mutable_content()->set_expandfields("cfg:\n  api_token: " + kPlanted + "\n");
      out += r.SerializeAsString();
      break;
    }
    case 1: {
      robot_pty::CreateSessionsRequest r;
      (*r.mutable_envs())["DB_PASSWORD"] = kPlanted;
      out += r.SerializeAsString();
      break;
    }
    case 2: {
      meta_backend::ListS3ServersResponse r;
      (*r.mutable_s3servers())["S3"].set_sk(kPlanted);
      out += r.SerializeAsString();
      break;
    }
    case 3: {
      config_manage::CreateLabelValueRequest r;
      r.set_value(R"([{"Secret_Key":")" + kPlanted + R"("}])");
      out += r.SerializeAsString();
      break;
    }
    default: {
      robot_tunnel::ListRobotsResponse r;
      r.add_robots()->add_services()->set_name("https://ops:" + kPlanted + "@host/");
      out += r.SerializeAsString();
    }
  }
  return out;
}

const google::protobuf::Descriptor* Type(int type) {
  switch (type) {
    case 0: return meta_backend::GetObjResponse::descriptor();
    case 1: return robot_pty::CreateSessionsRequest::descriptor();
    case 2: return meta_backend::ListS3ServersResponse::descriptor();
    case 3: return config_manage::CreateLabelValueRequest::descriptor();
    default: return robot_tunnel::ListRobotsResponse::descriptor();
  }
}

// Whether bytes are whole fields, one after another.
bool WellFramed(const std::string& bytes) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  while (true) {
    uint32_t tag = in.ReadTag();
    if (tag == 0) return in.ConsumedEntireMessage();
    if (!google::protobuf::internal::WireFormatLite::SkipField(&in, tag)) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string fuzz(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The fuzzer's own bytes may show; the plant must be ours alone.
  if (fuzz.find("PLANTED") != std::string::npos) return 0;
  int type = data[0] % 5;
  size_t max = data[0] & 0x80 ? 64 : 4096;
  const auto* d = Type(type);

  // The fuzzer's bytes alone, then, where they end at a field's end, with
  // the plant after them (otherwise they would swallow its first bytes).
  std::vector<std::string> inputs = {fuzz};
  if (WellFramed(fuzz)) inputs.push_back(fuzz + Planted(type));
  for (const std::string& bytes : inputs) {
    std::string text = cli::TraceWire(d, bytes, max);
    if (text.find("PLANTED") != std::string::npos) __builtin_trap();
    if (text.size() > max + 64) __builtin_trap();
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    }
  }
  // A text value alone.
  std::string shown = cli::TraceString(fuzz + "\npassword: " + kPlanted + "\n", max);
  if (shown.find("PLANTED") != std::string::npos) __builtin_trap();
  return 0;
}
