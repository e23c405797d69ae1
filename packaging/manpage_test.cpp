#include "packaging/manpage.h"

#include <gtest/gtest.h>

namespace {

TEST(ManPage, RoffEscapesWhatRoffWouldInterpret) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"-r, --robot-id", "\\-r, \\-\\-robot\\-id"},
      {"C:\\path\\n", "C:\\epath\\en"},
      // A dot or a quote opening a line would be read as a request.
      {".hidden", "\\&.hidden"},
      {"one\n.two\n'three", "one\n\\&.two\n\\&'three"},
      {"mid.dle 'quoted'", "mid.dle 'quoted'"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(packaging::Roff(c.in), c.want) << c.in;
}

class CommandReference : public ::testing::Test {
 protected:
  CommandReference() : root_("tool", "tool") {
    auto& group = root_.Sub("group", "a group");
    group.PersistentFlags().String("robot-id", 'r', "", "robot id").Required();
    auto& leaf = group.Sub("leaf", "a leaf", "a leaf\n.with a long text\n");
    leaf.Run([](fw::Invocation&) {});
    leaf.Flags().Int32("limit", 'l', 10, "how many");
    leaf.Flags().Bool("simple", 0, "simple output");
    leaf.Flags().String("name", 0, "x-y", "a name");
    root_.Sub("secret", "not shown").Hidden().Run([](fw::Invocation&) {});
    root_.Sub("plain", "no long text", "no long text\n").Run([](fw::Invocation&) {});
  }
  fw::Command root_;
};

TEST_F(CommandReference, ListsEveryVisibleCommandWithItsFlags) {
  EXPECT_EQ(packaging::CommandReference(root_),
            ".SS \"tool group\"\n"
            "a group\n"
            ".TP\n"
            "\\fB\\-r\\fR, \\fB\\-\\-robot\\-id\\fR \\fIstring\\fR\n"
            "robot id (required) (also for every command under this one)\n"
            ".SS \"tool group leaf\"\n"
            "a leaf\n"
            ".PP\n.nf\n"
            "a leaf\n\\&.with a long text\n"
            ".fi\n"
            ".TP\n"
            "\\fB\\-l\\fR, \\fB\\-\\-limit\\fR \\fIint32\\fR\n"
            "how many (default 10)\n"
            ".TP\n"
            "\\fB\\-\\-name\\fR \\fIstring\\fR\n"
            "a name (default \"x\\-y\")\n"
            ".TP\n"
            "\\fB\\-\\-simple\\fR\n"
            "simple output\n"
            ".SS \"tool plain\"\n"
            "no long text\n");
}

TEST(ManPage, FillsTheTemplate) {
  fw::Command root("tool", "tool");
  root.Sub("only", "the only command").Run([](fw::Invocation&) {});
  EXPECT_EQ(packaging::ManPage(
                ".TH TOOL 1 \"@DATE@\" \"tool @VERSION@\"\n.SH COMMANDS\n@COMMANDS@\n.SH END\n",
                root, "1.2.3", "2026-01-02"),
            ".TH TOOL 1 \"2026\\-01\\-02\" \"tool 1.2.3\"\n.SH COMMANDS\n"
            ".SS \"tool only\"\nthe only command\n.SH END\n");
  EXPECT_THROW(packaging::ManPage("no markers\n", root, "1", "2"), std::runtime_error);
}

}  // namespace
