#include <ostream>

#include "cmd/families.h"
#include "cmd/service_call.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::config {

void AddRender(fw::Command& config) {
  fw::Command& render = config.Sub("render", "render robot");

  fw::Command& file = render.Sub("file", "render config file of robot").Run(Service());
  file.Flags().String("fileid", 'f', "", "config file id").Required();
  file.Flags().String("robotid", 'r', "", "robot id").Required();

  // Needs no service: shows the robot id in its canonical form.
  fw::Command& values = render.Sub("values", "render values of robot");
  values.Flags().String("robotid", 'r', "", "robot id").Required();
  values.Run([](fw::Invocation& inv) {
    auto id = robotlibs::ParseUuidOrThrow(inv.Str("robotid"));
    *inv.io.out << "values of robot " << id.String() << "\n";
  });
}

}  // namespace cmd::config
