#include "cmd/families.h"
#include "cmd/live_values.h"

namespace cmd {

namespace {

std::unique_ptr<fw::Command> Build() {
  auto root = std::make_unique<fw::Command>("quillmere-cli", "quillmere-cli");
  AddTree(*root);
  AddAuth(*root);
  AddDevice(*root);
  AddRobot(*root);
  AddRobots(*root);
  AddOta(*root);
  AddS3(*root);
  AddConfig(*root);
  AddCustomer(*root);
  AddEnv(*root);
  fw::AddStandardCommands(*root, LiveValues());
  return root;
}

}  // namespace

const fw::Command& RootCommand() {
  // Never destroyed: taking apart hundreds of commands and flags at exit
  // would cost every run, the short ones most.
  static const fw::Command* root = Build().release();
  return *root;
}

}  // namespace cmd
