// The object commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::s3 {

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
};
HeadOptions ParseHead(const fw::Invocation& inv);

struct ListOptions {
  std::optional<robotlibs::Uuid> robot_id;
  std::string bucket, endpoint, description;
  int64_t limit = 20, since = 24;
};
ListOptions ParseList(const fw::Invocation& inv);

struct GetOptions {
  robotlibs::Uuid meta_id;
  bool retry = false;
};
GetOptions ParseGet(const fw::Invocation& inv);

struct PutOptions {
  std::string file_path, obj_type, description, server_key;
};
PutOptions ParsePut(const fw::Invocation& inv);

}  // namespace cmd::s3
