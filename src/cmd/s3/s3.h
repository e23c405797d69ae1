// The object commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::s3 {

// Command paths, as the registration and the handler table know them.
inline constexpr const char* kHead = "s3 head";
inline constexpr const char* kList = "s3 list";
inline constexpr const char* kListS3 = "s3 lists3";
inline constexpr const char* kGet = "s3 get";
inline constexpr const char* kPut = "s3 put";

namespace flag {
inline constexpr const char* kMetaId = "metaid";
inline constexpr const char* kRetry = "retry";
inline constexpr const char* kBucket = "s3bucket";
inline constexpr const char* kEndpoint = "s3endpoint";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kRobotId = "robotid";
inline constexpr const char* kLimit = "limit";
inline constexpr const char* kSince = "since";
inline constexpr const char* kFilePath = "filepath";
inline constexpr const char* kObjType = "objtype";
inline constexpr const char* kServerKey = "s3ServerKey";
}  // namespace flag

// Ids are parsed here, before any connection; a bad one fails the command.
struct HeadOptions {
  robotlibs::Uuid meta_id;
  bool operator==(const HeadOptions&) const = default;
};
HeadOptions ParseHead(const fw::Invocation& inv);

struct ListOptions {
  std::optional<robotlibs::Uuid> robot_id;
  std::string bucket, endpoint, description;
  int64_t limit = 20, since = 24;
  bool operator==(const ListOptions&) const = default;
};
ListOptions ParseList(const fw::Invocation& inv);

struct GetOptions {
  robotlibs::Uuid meta_id;
  bool retry = false;
  bool operator==(const GetOptions&) const = default;
};
GetOptions ParseGet(const fw::Invocation& inv);

struct PutOptions {
  std::string file_path, obj_type, description, server_key;
  bool operator==(const PutOptions&) const = default;
};
PutOptions ParsePut(const fw::Invocation& inv);

}  // namespace cmd::s3
