/*
 * Adds the render commands under config and parses their ids. Rendering a file is given to
 * Service(), while values runs its own handler, which parses the robot id and writes it to the
 * invocation's output.
 */
#include <ostream>

#include "cmd/config/config.h"
#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

RenderFileOptions ParseRenderFile(const fw::Invocation& inv) {
  // The file id is parsed first, so when both ids are malformed its error is the one thrown.
  auto file = robotlibs::ParseUuidOrThrow(inv.Str(flag::kFileId));
  return {file, robotlibs::ParseUuidOrThrow(inv.Str(flag::kRobotId))};
}

RenderValuesOptions ParseRenderValues(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kRobotId))};
}

void AddRender(fw::Command& config) {
  using namespace flag;
  fw::Command& render = config.Sub("render", "render robot");

  fw::Command& file = render.Sub(Verb(kRenderFile), "render config file of robot").Run(Service());
  file.Flags().String(kFileId, 'f', "", "config file id").Required();
  file.Flags().String(kRobotId, 'r', "", "robot id").Required();

  // Needs no service: shows the robot id in its canonical form.
  fw::Command& values = render.Sub("values", "render values of robot");
  values.Flags().String(kRobotId, 'r', "", "robot id").Required();
  values.Run([](fw::Invocation& inv) {
    auto o = ParseRenderValues(inv);
    *inv.io.out << "values of robot " << o.robot.String() << "\n";
  });
}

}  // namespace cmd::config
