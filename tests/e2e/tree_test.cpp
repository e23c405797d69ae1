#include <gtest/gtest.h>

#include "harness.h"

namespace {

const char* kTree =
    "   quillmere-cli\n"
    "     auth [oauth password whoami]\n"
    "     completion [bash fish powershell zsh]\n"
    "     config\n"
    "       binding [associate disassociate]\n"
    "       file [create del get list update]\n"
    "       label [create del get list update]\n"
    "       render [file values]\n"
    "       robot-value [create del get list update]\n"
    "       trigger\n"
    "     customer\n"
    "       map [copy copy-all-data copy-to-staging1 create delete import import-zone-seg-set "
    "import-zone-seg-set-onebyone list list-zones-of-map read update upload]\n"
    "       zone [create delete list list-data read update]\n"
    "     device [init]\n"
    "     env [get set setup]\n"
    "     help\n"
    "     ota [bind-robot-channel channel-list create-channel create-release delete-channel "
    "get-robot-release get-robot-upgrade-his install unbind-robot-channel update]\n"
    "     robot\n"
    "       cancel-all-tasks\n"
    "       get-built-map\n"
    "       get-current-map\n"
    "       get-current-path\n"
    "       get-lift-config\n"
    "       get-robot-info\n"
    "       ping\n"
    "       shell [attach close create list]\n"
    "     robots\n"
    "     s3 [get head list lists3 put]\n"
    "     tree\n";

TEST(Tree, PrintsWholeTreeOnStderrIgnoringWords) {
  e2e::TempDir home;
  for (auto args : {std::vector<std::string>{"tree"}, {"tree", "extra", "words"}}) {
    auto r = e2e::Cli(args, e2e::In(home));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kTree);
  }
}

}  // namespace
