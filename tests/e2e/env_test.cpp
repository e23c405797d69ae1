// Choosing the environment: the selection file, its errors, the prompt.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>

#include "sandbox.h"

namespace {

const char* kEnvFile = ".config/quillmere-cli/env.yaml";
const std::string kNotConfigured =
    "Error: config 信息未配置，请输入 quillmere-cli env setup，完成初始化配置\n";
const std::string kEnvNotFound =
    "Error: config 配置错误，请使用 quillmere-cli env setup，完成初始化配置: env not found\n";

// Runs the tool against the fixture's home_, which persists between the runs of one test; several
// tests depend on the selection an earlier run left behind.
class Env : public e2e::HomeTest {
 protected:
  e2e::Result Run(std::vector<std::string> args, std::string input = "") {
    auto o = Opts();
    o.input = std::move(input);
    return e2e::Cli(args, o);
  }
  // Keeps the newline, so expected texts must end in one. Without any newline, npos + 1 wraps to 0
  // and the result is empty.
  std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n') + 1); }
};

TEST_F(Env, GetWithoutFileFailsAndCreatesNothing) {
  auto r = Run({"env", "get"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The whole of stderr is compared here, including the usage text after the error; most other
  // tests look at the first line only.
  EXPECT_EQ(r.err, kNotConfigured +
                       "Usage:\n  quillmere-cli env get [flags]\n\nFlags:\n  -h, --help   help for "
                       "get\n\n");
  EXPECT_FALSE(home_.Exists(".config"));
}

TEST_F(Env, SetCreatesFolderAndFile) {
  // The extra argument is accepted and has no effect: only the first one is stored.
  auto r = Run({"env", "set", "STAGING0", "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "现在cli所连接环境为： STAGING0\n");
  EXPECT_EQ(home_.Read(kEnvFile), "env: STAGING0\n");
  struct stat st;
  ASSERT_EQ(stat((home_.path() + "/" + kEnvFile).c_str(), &st), 0);
  // The expected modes assume the tests run under a umask of 022, which the tool inherits:
  // 0666-style files end up 0644 and folders 0755. Another umask would fail these checks without
  // any change in the tool.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);
  ASSERT_EQ(stat((home_.path() + "/.config/quillmere-cli").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u & ~0022u);
  r = Run({"env", "get"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "现在cli所连接环境为： STAGING0\n");
  r = Run({"env", "set", "QA"});
  EXPECT_EQ(r.out, "现在cli所连接环境为： QA\n");
}

TEST_F(Env, SetRefusesUnknownNameAndKeepsFile) {
  home_.Write(kEnvFile, "env: STAGING1\n");
  // Names are case-sensitive, so "qa" is refused although QA is valid. The empty string still
  // counts as an argument and therefore gets the unknown-name error, not the argument-count error
  // checked after the loop.
  for (const char* name : {"qa", "PROD", ""}) {
    auto r = Run({"env", "set", name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(FirstLine(r.err),
              "Error: 输入的环境不正确,确保输入的环境为[TESTING, STAGING1, STAGING0]\n");
    EXPECT_EQ(home_.Read(kEnvFile), "env: STAGING1\n");
  }
  auto r = Run({"env", "set"});
  EXPECT_EQ(r.status, 2);
  // Only the fixed 25-character start is compared; the rest of the message is left open.
  EXPECT_EQ(FirstLine(r.err).substr(0, 25), "Error: accepts 1 arg(s), ");
}

TEST_F(Env, KeysAddedByHandSurviveARewrite) {
  home_.Write(kEnvFile, "# mine\nenv: TESTING\nproxy: http://p:3128\nextra:\n  list: [1, 2]\n");
  auto r = Run({"env", "set", "STAGING1"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = home_.Read(kEnvFile);
  // Values are checked one by one and not as a whole file, so the layout of the rewritten list and
  // the fate of the "# mine" line are not pinned down.
  EXPECT_NE(text.find("env: STAGING1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("proxy: http://p:3128\n"), std::string::npos) << text;
  EXPECT_NE(text.find("list:"), std::string::npos) << text;
}

// Only env changes: keys that shared its node through an anchor keep their
// values.
TEST_F(Env, KeysSharingAnAnchorWithEnvKeepTheirValues) {
  // In the first case env is an alias of a, in the second env itself carries the anchor; either
  // way the other key must come out as plain QA. In the third, the two list items still share a
  // node after env has left it, so the writer gives them a new anchor, &1.
  const std::pair<std::string, std::string> cases[] = {
      {"a: &e QA\nenv: *e\n", "a: QA\nenv: TESTING\n"},
      {"env: &e QA\nb: *e\n", "env: TESTING\nb: QA\n"},
      {"env: &e QA\nlist: [*e, *e]\n", "env: TESTING\nlist: [&1 QA, *1]\n"},  // still shared, as QA
  };
  for (const auto& [before, after] : cases) {
    home_.Write(kEnvFile, before);
    auto r = Run({"env", "set", "TESTING"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(home_.Read(kEnvFile), after) << before;
  }
}

TEST_F(Env, BrokenSelectionFiles) {
  struct Case {
    std::string content;
    std::string get_err;    // first line of `env get`
    bool set_repairs;       // `env set TESTING` succeeds on it
    std::string setup_err;  // first line of `env setup`, when it differs
  };
  // A file that exists but is empty gives the "env not found" error, not the "not configured" one
  // used when there is no file. Contents that parse as a mapping can be repaired by `env set`; a
  // syntax error or a top-level list cannot. An empty setup_err means that setup reports the same
  // line as get.
  const Case cases[] = {
      {"env: PROD\n", kEnvNotFound, true, ""},
      {"env: testing\n", kEnvNotFound, true, ""},
      {"other: 1\n", kEnvNotFound, true, ""},
      {"", kEnvNotFound, true, ""},
      {"env:\n  nested: TESTING\n", kEnvNotFound, true, ""},
      {"env: [TESTING\n",
       "Error: config 信息读取错误: yaml: line 2, column 1: end of sequence flow not "
       "found，请输入 quillmere-cli env setup，完成初始化配置\n",
       false, "Error: yaml: line 2, column 1: end of sequence flow not found\n"},
      {"- TESTING\n- QA\n",
       "Error: config 信息读取错误: yaml: " + home_.path() + "/" + kEnvFile +
           " holds a list, not a mapping of settings，请输入 quillmere-cli env setup，完成初始化配置\n",
       false,
       "Error: yaml: " + home_.path() + "/" + kEnvFile + " holds a list, not a mapping of settings\n"},
  };
  for (const auto& c : cases) {
    home_.Write(kEnvFile, c.content);
    auto r = Run({"env", "get"});
    EXPECT_EQ(r.status, 2) << c.content;
    EXPECT_EQ(FirstLine(r.err), c.get_err) << c.content;
    // Enter would accept a default if the prompt were reached, so status 2 shows that setup stops
    // at the broken file first. It must also leave the file alone, because the `env set` below is
    // meant to meet the original content.
    r = Run({"env", "setup"}, "\n");
    EXPECT_EQ(r.status, 2) << c.content;
    EXPECT_EQ(FirstLine(r.err), c.setup_err.empty() ? c.get_err : c.setup_err) << c.content;
    r = Run({"env", "set", "TESTING"});
    EXPECT_EQ(r.status, c.set_repairs ? 0 : 2) << c.content << r.err;
    if (!c.set_repairs) {
      EXPECT_EQ(home_.Read(kEnvFile), c.content) << "a file that does not parse is never rewritten";
    } else {
      EXPECT_EQ(Run({"env", "get"}).out, "现在cli所连接环境为： TESTING\n");
    }
  }
}

TEST_F(Env, UnreadableFileAndUncreatableFolder) {
  // A folder where the file should be cannot be read, even by root.
  mkdir((home_.path() + "/.config").c_str(), 0755);
  // mkdir makes one level at a time, so each parent is created before its child, ending with a
  // folder named env.yaml.
  mkdir((home_.path() + "/.config/quillmere-cli").c_str(), 0755);
  mkdir((home_.path() + "/" + kEnvFile).c_str(), 0755);
  auto r = Run({"env", "get"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(FirstLine(r.err), "Error: config 信息读取错误: read " + home_.path() + "/" + kEnvFile +
                                  ": is a directory，请输入 quillmere-cli env setup，完成初始化配置\n");

  // A second home is needed because home_ already has .config as a folder. Here .config is a plain
  // file, so opening anything below it fails, and the file must survive untouched.
  e2e::TempDir other;
  other.Write(".config", "a file, not a folder");
  auto o = e2e::In(other);
  r = e2e::Cli({"env", "set", "QA"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(FirstLine(r.err),
            "Error: open " + other.path() + "/" + kEnvFile + ": not a directory\n");
  EXPECT_EQ(other.Read(".config"), "a file, not a folder");

  // A home folder that cannot be made, not even by root.
  o.env["HOME"] = "/proc/qm-no-home";
  r = e2e::Cli({"env", "set", "QA"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(FirstLine(r.err), "Error: mkdir /proc/qm-no-home: no such file or directory\n");
}

TEST_F(Env, AFileThatCannotBeRewrittenFailsTheCommand) {
  // A file-size limit of 0 makes every write of the file fail, even as root.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // the selection before the run
    std::vector<std::string> args;
    std::string input;
  };
  // Both commands are tried with and without an existing selection, since rewriting a file and
  // creating one may fail at different points. The answer "2" picks STAGING0 from the menu.
  const Case cases[] = {
      {"set", "env: QA\n", {"env", "set", "STAGING0"}, ""},
      {"set, first time", std::nullopt, {"env", "set", "STAGING0"}, ""},
      {"setup", "env: QA\n", {"env", "setup"}, "2\n"},
      {"setup, first time", std::nullopt, {"env", "setup"}, "2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case leaves its file in home_; without this the "first time" cases would not
    // start from an empty state.
    std::remove((home_.path() + "/" + kEnvFile).c_str());
    if (c.file) home_.Write(kEnvFile, *c.file);
    auto o = Opts();
    o.input = c.input;
    o.file_size_limit = 0;
    auto r = e2e::Cli(c.args, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(FirstLine(r.err), "Error: write " + home_.path() + "/" + kEnvFile + ": file too large\n");
    // The size limit applies to files and not to pipes, so output still arrives here. The success
    // line must not be printed when the selection was not saved.
    EXPECT_EQ(r.out.find("现在cli所连接环境为"), std::string::npos) << r.out;
  }
}

TEST_F(Env, HomeUnsetOrEmpty) {
  // An empty HOME must be treated like a missing one, not as a path relative to the current
  // folder, for reading as well as writing.
  for (bool unset : {true, false}) {
    auto o = Opts();
    if (unset) {
      o.env.erase("HOME");
    } else {
      o.env["HOME"] = "";
    }
    for (auto args : {std::vector<std::string>{"env", "get"}, {"env", "set", "QA"}}) {
      auto r = e2e::Cli(args, o);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(FirstLine(r.err), "Error: $HOME is not defined\n");
    }
  }
}

TEST_F(Env, SetupPromptsWithDefaultAndRetries) {
  // The three runs build on each other: the first saves TESTING, the second picks 3 and saves
  // STAGING1, and the third therefore offers 3 as its default. Input comes through a pipe, which
  // echoes nothing, so typed answers do not appear in the expected output and the newline after
  // the last prompt comes from the tool itself.
  const std::string menu =
      "选择想要连接的环境：\n\n1. TESTING\n2. STAGING0\n3. STAGING1\n4. QA\n\n";
  // No file yet: created with TESTING, so 1 is the default; Enter keeps it.
  auto r = Run({"env", "setup"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, menu + "Enter a number (Default is 1): \n现在cli所连接环境为： TESTING\n");
  EXPECT_EQ(home_.Read(kEnvFile), "env: TESTING\n");

  // Three bad answers and a good one: "x" is not a number, while 7 and 0 lie outside 1 to 4, each
  // with its own message. The default stays 1 throughout.
  r = Run({"env", "setup"}, "x\n7\n0\n3\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, menu +
                       "Enter a number (Default is 1): \"x\" is not a valid input. Answer by a "
                       "number.\n\n"
                       "Enter a number (Default is 1): \"7\" is not a valid choice. Choose a "
                       "number from 1 to 4.\n\n"
                       "Enter a number (Default is 1): \"0\" is not a valid choice. Choose a "
                       "number from 1 to 4.\n\n"
                       "Enter a number (Default is 1): \n现在cli所连接环境为： STAGING1\n");
  EXPECT_EQ(home_.Read(kEnvFile), "env: STAGING1\n");

  // End of input counts as an empty answer: the current environment stays.
  r = Run({"env", "setup"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Enter a number (Default is 3): \n现在cli所连接环境为： STAGING1\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Env, CtrlCAtThePromptEndsWithInterruptedAndKeepsFile) {
  home_.Write(kEnvFile, "env: QA\n");
  auto o = Opts();
  e2e::Child child(e2e::CliPath(), {"env", "setup"}, o);
  // QA is entry 4, so this text shows that the tool has read the file and reached the prompt. The
  // signal has to go out before Wait(), which closes stdin: end of input alone would count as
  // Enter and the command would succeed.
  ASSERT_TRUE(child.WaitForOutput("(Default is 4): "));
  child.Signal(SIGINT);
  auto r = child.Wait();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Error: interrupted\n");
  // The wait above has already seen the prompt, so the output is long enough for this substr.
  EXPECT_EQ(r.out.substr(r.out.size() - 3), ": \n") << "the prompt ends with an empty line";
  EXPECT_EQ(home_.Read(kEnvFile), "env: QA\n");
}

TEST_F(Env, DeploymentFileProblemsAreNamed) {
  home_.Write(kEnvFile, "env: QA\n");
  auto o = Opts();
  // The unknown key sits on the fourth line of this text, which is the line number the error must
  // give. `env get` checks the deployment settings even though it only prints the selection.
  o.env["QUILLMERE_DEPLOYMENT"] = home_.Write("deploy.yaml", "environments:\n  QA:\n    ota: x:1\n    bogus: y\n");
  auto r = e2e::Cli({"env", "get"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "Error: deployment settings " + home_.path() +
                "/deploy.yaml: line 4: unknown key \"environments.QA.bogus\"\n");
  // The same file without the unknown key is accepted, so an environment may list just some of its
  // settings.
  o.env["QUILLMERE_DEPLOYMENT"] = home_.Write("deploy.yaml", "environments:\n  QA:\n    ota: x:1\n");
  r = e2e::Cli({"env", "get"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "现在cli所连接环境为： QA\n");
}

}  // namespace
