/*
 * Registers the s3 command with its verbs and flags, and turns an invocation's flag values into
 * the option structs the handlers take. Both halves name a flag by the same constant from
 * s3::flag, and the getter must suit the registered type, so an Int flag is read with inv.Int. Ids
 * are converted while parsing, which lets a handler work with finished UUIDs.
 */
#include "cmd/s3/s3.h"

#include "cmd/families.h"
#include "cmd/live_values.h"
#include "cmd/service_call.h"

namespace cmd {

namespace s3 {

HeadOptions ParseHead(const fw::Invocation& inv) {
  return {robotlibs::MustParseUuid(inv.Str(flag::kMetaId))};
}

ListOptions ParseList(const fw::Invocation& inv) {
  ListOptions o;
  const std::string& robot = inv.Str(flag::kRobotId);
  // An empty flag means no filter and leaves robot_id unset; only text that was actually given has
  // to be a UUID.
  if (!robot.empty()) o.robot_id = robotlibs::MustParseUuid(robot);
  o.bucket = inv.Str(flag::kBucket);
  o.endpoint = inv.Str(flag::kEndpoint);
  o.description = inv.Str(flag::kDescription);
  o.limit = inv.Int(flag::kLimit);
  o.since = inv.Int(flag::kSince);
  return o;
}

GetOptions ParseGet(const fw::Invocation& inv) {
  return {robotlibs::MustParseUuid(inv.Str(flag::kMetaId)), inv.Bool(flag::kRetry)};
}

PutOptions ParsePut(const fw::Invocation& inv) {
  // All four fields are strings filled by position, so this order must follow the declaration of
  // PutOptions; a swap would still compile.
  return {inv.Str(flag::kFilePath), inv.Str(flag::kObjType), inv.Str(flag::kDescription),
          inv.Str(flag::kServerKey)};
}

}  // namespace s3

void AddS3(fw::Command& root) {
  using namespace s3;
  using namespace s3::flag;
  fw::Command& s3 = root.Sub("s3", "s3 cmd");
  // head and get share one meta-id setting; list and put share the description.
  fw::Command& head = s3.Sub(Verb(kHead), "head one meta").Run(Service());
  head.PersistentFlags().String(kMetaId, 'm', "", "Select Meta").Required();

  fw::Command& list = s3.Sub(Verb(kList), "list metas").Run(Service());
  list.PersistentFlags().String(kBucket, 'b', "", "S3 bucket");
  list.PersistentFlags().String(kEndpoint, 'e', "", "S3 endpoint");
  list.PersistentFlags().String(kDescription, 'd', "", "user custom description");
  list.PersistentFlags().String(kRobotId, 'r', "", "robot hostname (tmp)");
  // These defaults, 20 here and 24 below, are repeated in ListOptions for callers that build it
  // without flags; change both together.
  list.PersistentFlags().Int(kLimit, 'l', 20, "print limit num");
  list.PersistentFlags().Int(kSince, 's', 24, "hours ago");

  fw::Command& put =
      s3.Sub(Verb(kPut), "put one obj to s3, source file must Absolute Path!!!").Run(Service());
  put.PersistentFlags().String(kFilePath, 'f', "", "source file abs path").Required();
  // The names must match those TypeOf compares in s3_rpc.cpp. With the flag left out the value is
  // empty, and TypeOf turns that into OTHER.
  put.PersistentFlags()
      .String(kObjType, 't', "", "source file type(enmu:ROSBAG,PICTURE,MODEL,OTHER)")
      .Values({"ROSBAG", "PICTURE", "MODEL", "OTHER"});
  put.PersistentFlags().String(kDescription, 'd', "", "ueser description");
  // The letter s means since under list and the server key here; each verb holds its own flags, so
  // the two do not clash.
  put.PersistentFlags().String(kServerKey, 's', "S3", "S3 ServerKey").Live(live::kS3Servers);

  fw::Command& get = s3.Sub(Verb(kGet), "download one obj form s3 to local path").Run(Service());
  get.PersistentFlags().String(kMetaId, 'm', "", "Select Meta").Required();
  get.PersistentFlags().Bool(kRetry, 'y', "retry upload file from robot");

  // This verb has no flags of its own, and so no Parse function or options struct.
  s3.Sub(Verb(kListS3), "list s3 server key info").Run(Service());
}

}  // namespace cmd
