#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

void AddS3(fw::Command& root) {
  fw::Command& s3 = root.Sub("s3", "s3 cmd");
  // head and get share one meta-id setting; list and put share the description.
  fw::Command& head = s3.Sub("head", "head one meta").Run(Service());
  head.PersistentFlags().String("metaid", 'm', "", "Select Meta").Required();

  fw::Command& list = s3.Sub("list", "list metas").Run(Service());
  list.PersistentFlags().String("s3bucket", 'b', "", "S3 bucket");
  list.PersistentFlags().String("s3endpoint", 'e', "", "S3 endpoint");
  list.PersistentFlags().String("description", 'd', "", "user custom description");
  list.PersistentFlags().String("robotid", 'r', "", "robot hostname (tmp)");
  list.PersistentFlags().Int("limit", 'l', 20, "print limit num");
  list.PersistentFlags().Int("since", 's', 24, "hours ago");

  fw::Command& put =
      s3.Sub("put", "put one obj to s3, source file must Absolute Path!!!").Run(Service());
  put.PersistentFlags().String("filepath", 'f', "", "source file abs path").Required();
  put.PersistentFlags().String("objtype", 't', "",
                               "source file type(enmu:ROSBAG,PICTURE,MODEL,OTHER)");
  put.PersistentFlags().String("description", 'd', "", "ueser description");
  put.PersistentFlags().String("s3ServerKey", 's', "S3", "S3 ServerKey");

  fw::Command& get = s3.Sub("get", "download one obj form s3 to local path").Run(Service());
  get.PersistentFlags().String("metaid", 'm', "", "Select Meta").Required();
  get.PersistentFlags().Bool("retry", 'y', "retry upload file from robot");

  s3.Sub("lists3", "list s3 server key info").Run(Service());
}

}  // namespace cmd
