/*
 * Converts between the metadata service's messages and the values and texts the object commands
 * use. The extra fields travel as a JSON string inside a record: EncodeFieldsInfo writes it and
 * DecodeFieldsInfo reads it back, with error texts in the form Go's JSON package gives. ShowMeta
 * joins the pieces, decoding the ids and extra fields first and then printing with StateName and
 * TypeName.
 */
#include "cli/s3/records.h"

#include <cstdio>

#include "base/error.h"
#include "base/gojson.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli::s3 {

S3Token TokenFrom(const meta_backend::S3Token& t, const std::string& obj_key) {
  // CaBundle starts empty; ClientConfig hands it to the storage client, so a caller that needs one
  // must set it before that.
  return S3Token{t.ak(), t.sk(), t.endpoint(), t.bucket(), obj_key, {}};
}

FieldsInfo DecodeFieldsInfo(const std::string& bytes) {
  auto doc = base::gojson::Parse(bytes);
  FieldsInfo f;
  // JSON null gives a FieldsInfo with three empty strings and no error, as Go leaves a struct
  // unchanged on null.
  if (doc.is_null()) return f;
  if (!doc.is_object()) {
    throw base::Error("json: cannot unmarshal " + std::string(base::gojson::Kind(doc)) +
                    " into Go value of type s3.FieldsInfo");
  }
  base::gojson::StringField(doc, "hostname", "Go struct field FieldsInfo.hostname", f.Hostname);
  base::gojson::StringField(doc, "s3_server_key", "Go struct field FieldsInfo.s3_server_key",
                          f.S3ServerKey);
  base::gojson::StringField(doc, "map_id", "Go struct field FieldsInfo.map_id", f.MapId);
  return f;
}

std::string EncodeFieldsInfo(const FieldsInfo& f) {
  base::gojson::Writer w;
  w.BeginObject();
  w.Key("hostname").String(f.Hostname);
  w.Key("s3_server_key").String(f.S3ServerKey);
  w.Key("map_id").String(f.MapId);
  w.EndObject();
  return w.Text();
}

std::string SizeText(int64_t n) {
  constexpr int64_t kUnit = 1024;
  char buf[64];
  if (n < kUnit) {
    snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    return buf;
  }
  int64_t div = kUnit;
  int exp = 0;
  // Each round moves up one unit while the quotient is still 1024 or more. For 5242880, q starts
  // at 5120, so div becomes 1048576 and exp 1; q is then 5 and the loop ends, giving "5.0 MB". The
  // largest int64_t ends at exp 5, the last letter of the unit string.
  for (int64_t q = n / kUnit; q >= kUnit && exp < 5; q /= kUnit) {
    div *= kUnit;
    ++exp;
  }
  snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(n) / static_cast<double>(div),
           "kMGTPE"[exp]);
  return buf;
}

// Takes an int so that a number the enum doesn't define still reaches the default case and shows
// as blank.
std::string StateName(int state) {
  switch (state) {
    case meta_backend::INIT: return "Init";
    case meta_backend::UPLOADING: return "Uploading";
    case meta_backend::READY: return "Ready";
    case meta_backend::DELETED: return "Deleted";
    default: return "";
  }
}

std::string TypeName(int type) {
  switch (type) {
    case meta_backend::Metadata::ROSBAG: return "ROSBAG";
    case meta_backend::Metadata::PICTURE: return "PICTURE";
    case meta_backend::Metadata::MODEL: return "MODEL";
    case meta_backend::Metadata::OTHER: return "OTHER";
    default: return "";
  }
}

void ShowMeta(std::ostream& out, const meta_backend::Metadata& m) {
  // Presence is tested because the protobuf getter returns a default message for an unset field,
  // which would hide that the id is absent.
  auto robot = robotlibs::ToUUIDOrThrow(m.has_robotid() ? &m.robotid() : nullptr);
  FieldsInfo fields = DecodeFieldsInfo(m.expandfields());
  auto meta = robotlibs::ToUUIDOrThrow(m.has_metaid() ? &m.metaid() : nullptr);
  std::string when = robotlibs::ShortTimeText(m.collecttime(), robotlibs::TimeZoneChoice::kUtc);
  out << "Description: " << m.description() << "\n"
      << "RobotID: " << robot.String() << "\n"
      << "Hostname: " << fields.Hostname << "\n"
      << "MetaID: " << meta.String() << "\n"
      << "MapID: " << fields.MapId << "\n"
      << "State: " << StateName(m.state()) << "\n"
      << "MetaFile: " << m.metapath() << "\n"
      << "Collect_time: " << when << "\n"
      << "Etag: " << m.etag() << "\n"
      << "Content_length: " << m.contentlength() << "\n"
      << "Type: " << TypeName(m.type()) << "\n"
      << "S3_Key: " << m.s3objkey() << "\n"
      << "S3_Bucket: " << m.s3bucket() << "\n"
      << "S3_Endpoint: " << m.s3endpoint() << "\n";
}

}  // namespace cli::s3
