// What the object commands keep in memory about a stored object: the storage
// token of one transfer, the extra fields of a meta record, and the texts
// they print (the record display, state and type names, the size text).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "meta_backend/meta_backend.pb.h"

namespace cli::s3 {

// Credentials and place of one transfer; lives only in memory.
struct S3Token {
  std::string AK, SK, Endpoint, Bucket, ObjKey;
  // The trusted roots of an HTTPS endpoint: the deployment's CA bundle.
  std::string CaBundle;
};

S3Token TokenFrom(const meta_backend::S3Token& t, const std::string& obj_key);

// The JSON object in a meta record's expandFields.
struct FieldsInfo {
  std::string Hostname;     // "hostname"
  std::string S3ServerKey;  // "s3_server_key"
  std::string MapId;        // "map_id"
};

// Throws base::Error for anything but a JSON object (empty bytes included).
FieldsInfo DecodeFieldsInfo(const std::string& bytes);
// {"hostname":...,"s3_server_key":...,"map_id":...}, all three always.
std::string EncodeFieldsInfo(const FieldsInfo& f);

// "1023 B", "1.0 kB", "5.0 MB": steps of 1024.
std::string SizeText(int64_t n);

// "Init", "Uploading", ...; "" for a value outside the enum.
std::string StateName(int state);
// "ROSBAG", "PICTURE", ...; "" for a value outside the enum.
std::string TypeName(int type);

// The fourteen labelled lines of one record; throws base::Error on a bad robot
// or meta id or bad extra fields, before printing anything.
void ShowMeta(std::ostream& out, const meta_backend::Metadata& m);

}  // namespace cli::s3
