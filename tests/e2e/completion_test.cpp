// The completion scripts, driven in a real bash the way bash drives them.
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Runs the generated script in bash with and without the bash-completion package loaded; the
// parameter says which. The expected answers are the same for both, so the script may not depend
// on helpers from that package.
class BashCompletion : public ::testing::TestWithParam<bool> {
 protected:
  BashCompletion() {
    opts_ = e2e::In(home_);
    // The script calls the program by its bare name, so it has to be found on PATH. This changes
    // opts_ and so has to follow the assignment above.
    e2e::PutCliOnPath(home_, opts_);
    home_.Write(".config/quillmere-cli/env.yaml", "env: TESTING\n");
    // The one file in this directory, so completing a file name has a single possible answer.
    home_.Write("files/notes.txt", "x");
  }

  // Completes the words (the last one being the word under the cursor) and
  // returns COMPREPLY, one entry per line.
  std::string Complete(const std::string& words) {
    std::string prelude =
        GetParam() ? "source /usr/share/bash-completion/bash_completion\n" : "";
    // Does by hand what bash does when Tab is pressed. The words are pasted in unquoted, so bash
    // splits them and '' becomes an empty word. "quillmere-cli rob" gives two words, a COMP_CWORD
    // of 1, and a line and cursor position of 17. Status 9 marks a script that did not load.
    std::string script = prelude +
                         "source <(quillmere-cli completion bash) || exit 9\n"
                         "COMP_WORDS=(" + words + ")\n"
                         "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                         "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
                         "COMP_POINT=${#COMP_LINE}\n"
                         "__quillmere_cli_complete\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    auto o = opts_;
    // File names are completed relative to the working directory, so bash has to start where
    // notes.txt is.
    o.cwd = home_.path() + "/files";
    auto r = e2e::Run("/bin/bash", {"--norc", "--noprofile", "-c", script}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  e2e::TempDir home_;
  e2e::Options opts_;
};

TEST_P(BashCompletion, RegistersForTheProgram) {
  auto r = e2e::Run("/bin/bash",
                    {"--norc", "-c", "source <(quillmere-cli completion bash) && complete -p quillmere-cli"},
                    opts_);
  EXPECT_EQ(r.status, 0) << r.err;
  // "complete -p" prints the registration back and fails for a name without one.
  EXPECT_EQ(r.out, "complete -F __quillmere_cli_complete quillmere-cli\n");
}

TEST_P(BashCompletion, CompletesCommandsFlagsAndFiles) {
  struct Case {
    std::string words;
    std::string want;
  };
  // The expected text is COMPREPLY with one entry per line. When nothing matches, printf still
  // prints one line break, so "\n" for "__comp" means that the hidden command is not offered.
  const Case cases[] = {
      {"quillmere-cli rob", "robot\nrobots\n"},
      {"quillmere-cli ''", "auth\ncompletion\nconfig\ncustomer\ndevice\nenv\nhelp\nota\nrobot\nrobots\ns3\ntree\n"},
      {"quillmere-cli config robot-value ''", "create\ndel\nget\nlist\nupdate\n"},
      {"quillmere-cli robot -r X shell at", "attach\n"},
      {"quillmere-cli robot ping --t", "--tunnel-id\n"},
      {"quillmere-cli robots --", "--help\n--print-methods\n--simple\n"},
      {"quillmere-cli env set ST", "STAGING0\nSTAGING1\n"},
      // bash splits "--objtype=RO" at "=" and replaces only what follows it.
      {"quillmere-cli s3 put --objtype = RO", "ROSBAG\n"},
      {"quillmere-cli s3 put --objtype =", "=ROSBAG\n=PICTURE\n=MODEL\n=OTHER\n"},
      {"quillmere-cli s3 put --filepath no", "notes.txt\n"},
      {"quillmere-cli help cus", "customer\n"},
      {"quillmere-cli __comp", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.words), c.want) << c.words;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBashCompletionPackage, BashCompletion,
                         ::testing::Bool());

TEST(CompletionScripts, EveryShellGetsAScript) {
  e2e::TempDir home;
  struct Case {
    const char* shell;
    const char* marker;
  };
  // The marker is the line by which each shell ties the script to the program's name.
  const Case cases[] = {{"bash", "complete -F __quillmere_cli_complete quillmere-cli"},
                        {"zsh", "compdef _quillmere_cli quillmere-cli"},
                        {"fish", "complete -c quillmere-cli -f -a '(__quillmere_cli_complete)'"},
                        {"powershell", "Register-ArgumentCompleter -Native -CommandName 'quillmere-cli'"}};
  for (const auto& c : cases) {
    auto r = e2e::Cli({"completion", c.shell}, e2e::In(home));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.marker), std::string::npos) << c.shell;
    // The scripts get their candidates by calling the program's hidden command. The function name
    // "__quillmere_cli_complete" does not contain "__complete", so the marker alone does not
    // satisfy this check.
    EXPECT_NE(r.out.find("__complete"), std::string::npos) << c.shell;
  }
  // Without a shell name the command prints its help and counts as successful.
  auto r = e2e::Cli({"completion"}, e2e::In(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Generate the autocompletion script for quillmere-cli for the specified shell.");
}

}  // namespace
