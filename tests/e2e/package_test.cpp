// The Debian package and the install layout: the package that cpack makes of
// this build folder, unpacked into a scratch root (never installed), and the
// same build installed into another prefix with cmake --install
// (tests/package/build.sh, run once as a CTest fixture).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "harness.h"
#include "robot-libs/configure/deployment.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sh;
using e2e::Trim;

const std::string kDir = QM_PACKAGE_DIR;
const std::string kRoot = kDir + "/root";  // the package, unpacked
const std::string kOpt = kDir + "/opt";    // cmake --install --prefix
const std::string kPackaged = kRoot + "/usr/bin/quillmere-cli";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

std::string Package() {
  std::string arch = Trim(Lines(Sh("dpkg --print-architecture")).at(0));
  return kDir + "/cpack/quillmere-cli_" QM_VERSION "_" + arch + ".deb";
}

std::string Field(const std::string& deb, const std::string& name) {
  return Trim(Sh("dpkg-deb -f " + Quote(deb) + " " + name));
}

// Files under a folder (folders left out), relative, sorted, with their modes.
std::map<std::string, unsigned> Files(const std::string& dir) {
  std::map<std::string, unsigned> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory()) continue;
    struct stat st;
    EXPECT_EQ(lstat(e.path().c_str(), &st), 0) << e.path();
    out[fs::relative(e.path(), dir).string()] = st.st_mode & 07777;
  }
  return out;
}

TEST(Package, NamedVersionedAndWithoutMaintainerScripts) {
  std::string deb = Package();
  ASSERT_TRUE(fs::exists(deb)) << deb;
  EXPECT_EQ(Field(deb, "Package"), "quillmere-cli");
  EXPECT_EQ(Field(deb, "Version"), QM_VERSION);
  EXPECT_EQ(Sh("dpkg-deb --ctrl-tarfile " + Quote(deb) + " | tar -t | sort"),
            "./control\n./md5sums\n");
}

// The tool, its library, completions, manual page and documents: no
// sandbox, stand-in hardware library, test or benchmark. Installed with
// cmake --install into another prefix, the layout is the same.
TEST(Package, HoldsTheToolAndWhatDebianExpectsBesideIt) {
  const std::map<std::string, unsigned> want = {
      {"bin/quillmere-cli", 0755},
      {QM_SERVICES_DIR "/libquillmere-services.so", 0644},
      {"share/bash-completion/completions/quillmere-cli", 0644},
      {"share/doc/quillmere-cli/changelog.gz", 0644},
      {"share/doc/quillmere-cli/copyright", 0644},
      {"share/doc/quillmere-cli/examples/deployment.yaml", 0644},
      {"share/fish/vendor_completions.d/quillmere-cli.fish", 0644},
      {"share/man/man1/quillmere-cli.1.gz", 0644},
      {"share/zsh/vendor-completions/_quillmere-cli", 0644},
  };
  EXPECT_EQ(Files(kRoot + "/usr"), want);
  EXPECT_EQ(Files(kRoot).size(), want.size()) << "files outside /usr";
  EXPECT_EQ(Files(kOpt), want);
}

// The libraries the binaries link come from shlibdeps; those the service
// library loads by name at first use must be there too. (The hardware
// identity library is the robot vendor's, from no Debian package.)
TEST(Package, DependsOnEveryLibraryTheToolLinksOrLoads) {
  std::string deb = Package();
  std::string depends = ", " + Field(deb, "Depends") + ",";
  EXPECT_NE(depends.find(", libc6 ("), std::string::npos) << "no shlibdeps: " << depends;
  std::set<std::string> loaded, needed;
  for (const char* elf :
       {"/usr/bin/quillmere-cli", "/usr/" QM_SERVICES_DIR "/libquillmere-services.so"}) {
    std::string path = Quote(kRoot + elf);
    for (const auto& l :
         Lines(Sh("readelf -d " + path + " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'"))) {
      needed.insert(l);
    }
    for (const auto& l : Lines(Sh("strings -n 6 " + path +
                                  " | grep -E '^lib[A-Za-z0-9_+.-]+[.]so[.][0-9]+$' || true"))) {
      loaded.insert(l);
    }
  }
  ASSERT_TRUE(needed.count("libc.so.6")) << "no NEEDED entries read";
  for (const auto& n : needed) loaded.erase(n);
  loaded.erase("libfernhold-hardware.so.3");
  EXPECT_EQ(loaded, (std::set<std::string>{"libarchive.so.13", "libcurl.so.4", "libmariadb.so.3",
                                           "libsystemd.so.0"}));
  std::string patterns;
  for (const auto& s : loaded) patterns += " '*/" QM_MULTIARCH "/" + s + "'";
  // "package:arch: /usr/lib/<multiarch>/libname.so.N", one line each.
  std::map<std::string, std::string> owner;
  for (const auto& l : Lines(Sh("dpkg-query -S" + patterns))) {
    owner[l.substr(l.rfind('/') + 1)] = l.substr(0, l.find(':'));
  }
  for (const auto& s : loaded) {
    ASSERT_TRUE(owner.count(s)) << "no package holds " << s;
    // "name," or "name (>= version),"
    bool listed = depends.find(", " + owner[s] + ",") != std::string::npos ||
                  depends.find(", " + owner[s] + " (") != std::string::npos;
    EXPECT_TRUE(listed) << s << " (" << owner[s] << ") is missing from Depends: " << depends;
  }
}

// The unpacked tool against the sandbox answers as the built one does.
class InstalledTool : public e2e::SandboxTest {
 protected:
  // A symbolic link at home/name to target, as given (absolute or relative).
  std::string Link(const std::string& name, const std::string& target) {
    std::string link = home_.path() + "/" + name;
    fs::create_directories(fs::path(link).parent_path());
    if (symlink(target.c_str(), link.c_str()) != 0) {
      ADD_FAILURE() << "symlink " << link << ": " << std::strerror(errno);
    }
    return link;
  }
};

TEST_F(InstalledTool, AnswersAsTheBuiltTool) {
  const std::vector<std::vector<std::string>> commands = {
      {"tree"}, {"robots"}, {"s3", "list"}, {"customer", "zone", "list"}};
  for (const auto& args : commands) {
    auto installed = e2e::Run(kPackaged, args, Opts());
    auto built = Run(args);
    EXPECT_EQ(installed.status, 0) << args[0] << installed.err;
    EXPECT_EQ(installed.out, built.out) << args[0];
    EXPECT_EQ(installed.err, built.err) << args[0];
    EXPECT_FALSE(installed.out.empty() && installed.err.empty()) << args[0];
  }
}

// The service library is found from the executable's real path: in the build
// folder beside it, installed in its private folder, through links of any
// kind; a copy of the executable alone says where it looked.
TEST_F(InstalledTool, FindsItsLibraryFromItsRealPath) {
  const std::vector<std::pair<std::string, std::string>> tools = {
      {"build folder", e2e::CliPath()},
      {"link to the build folder", Link("bin/built", e2e::CliPath())},
      {"package", kPackaged},
      {"link to the package", Link("bin/packaged", kPackaged)},
      {"relative link to a link", Link("other/qm", "../bin/packaged")},
      {"link to another prefix", Link("bin/opt", kOpt + "/bin/quillmere-cli")},
  };
  std::string lobby = "Robot[lobby-01][" + Id("lobby-01") + "]:\n";
  for (const auto& [what, tool] : tools) {
    auto r = e2e::Run(tool, {"robots", "--simple"}, Opts());
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, lobby.size()), lobby) << what;
  }
  fs::create_directories(home_.path() + "/alone/bin");
  fs::copy_file(kPackaged, home_.path() + "/alone/bin/quillmere-cli");
  auto r = e2e::Run(home_.path() + "/alone/bin/quillmere-cli", {"robots"}, Opts());
  EXPECT_EQ(r.status, 2);
  std::string where = home_.path() + "/alone/" QM_SERVICES_DIR "/libquillmere-services.so";
  EXPECT_EQ(r.err, "cannot load libquillmere-services.so: " + where +
                       ": cannot open shared object file: No such file or directory\n");
}

// Each completion script is the tool's own, in the folder where that shell
// looks on this system, and the shell, pointed at the unpacked root the way
// it is pointed at /usr, completes from it at the first TAB.
class Completions : public ::testing::Test {
 protected:
  Completions() {
    opts_ = e2e::In(home_);
    opts_.env["PATH"] = kRoot + "/usr/bin:" + opts_.env["PATH"];
    opts_.env["XDG_DATA_DIRS"] = kRoot + "/usr/share";
  }

  // Checks that the script is at dir/name, under the root as dir is under /,
  // that dir is among the shell's folders, and that it is the tool's output.
  void CheckInstalled(const std::string& shell, const std::string& shell_dirs,
                      const std::string& dir, const std::string& name) {
    auto dirs = Lines(shell_dirs);
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), dir), dirs.end())
        << shell << " does not look in " << dir << ":\n"
        << shell_dirs;
    auto own = e2e::Run(kPackaged, {"completion", shell}, e2e::In(home_));
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(Slurp(kRoot + dir + "/" + name), own.out) << shell;
  }

  e2e::TempDir home_;
  e2e::Options opts_;
};

TEST_F(Completions, Bash) {
  CheckInstalled("bash", Sh("pkg-config --variable=completionsdir bash-completion"),
                 "/usr/share/bash-completion/completions", "quillmere-cli");
  auto r = e2e::Run("/bin/bash",
                    {"--norc", "--noprofile", "-c",
                     "source /usr/share/bash-completion/bash_completion\n"
                     "__load_completion quillmere-cli || exit 9\n"
                     "complete -p quillmere-cli\n"
                     "COMP_WORDS=(quillmere-cli tr); COMP_CWORD=1\n"
                     "COMP_LINE='quillmere-cli tr'; COMP_POINT=${#COMP_LINE}\n"
                     "__quillmere_cli_complete\n"
                     "printf '%s\\n' \"${COMPREPLY[@]}\"\n"},
                    opts_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F __quillmere_cli_complete quillmere-cli\ntree\n");
}

TEST_F(Completions, Fish) {
  e2e::TempDir plain;
  auto dirs =
      e2e::Run("/usr/bin/fish", {"-c", "printf '%s\\n' $fish_complete_path"}, e2e::In(plain));
  CheckInstalled("fish", dirs.out, "/usr/share/fish/vendor_completions.d", "quillmere-cli.fish");
  auto r = e2e::Run("/usr/bin/fish", {"-c", "complete -C 'quillmere-cli tr'"}, opts_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tree\ttree\n");
}

TEST_F(Completions, Zsh) {
  CheckInstalled("zsh", Sh("zsh -fc 'print -rl -- $fpath'"), "/usr/share/zsh/vendor-completions",
                 "_quillmere-cli");
  home_.Write(".zshrc", "fpath=(" + kRoot +
                            "/usr/share/zsh/vendor-completions $fpath)\n"
                            "autoload -Uz compinit && compinit -u -D\n"
                            "PS1='ready> '\n");
  auto o = opts_;
  o.env["ZDOTDIR"] = home_.path();
  o.env["TERM"] = "dumb";
  e2e::PtyChild zsh("/usr/bin/zsh", {"-i"}, o);
  ASSERT_TRUE(zsh.WaitFor("ready> ")) << zsh.output();
  zsh.Write("quillmere-cli tr\t");
  ASSERT_TRUE(zsh.WaitFor("ee ")) << "the first TAB completed nothing:\n" << zsh.output();
  zsh.Write("\n");
  EXPECT_TRUE(zsh.WaitFor("auth [oauth password whoami]")) << zsh.output();
  zsh.Write("exit\n");
  EXPECT_EQ(zsh.Wait(), 0);
}

// The full paths of the leaf commands in tree's output ("quillmere-cli robot ping").
std::vector<std::string> TreeLeaves(const std::string& tree) {
  auto lines = Lines(tree);
  auto depth = [](const std::string& l) { return (l.find_first_not_of(' ') - 3) / 2; };
  std::vector<std::string> path, leaves;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string rest = Trim(lines[i]);
    size_t open = rest.find(" [");
    path.resize(depth(lines[i]));
    path.push_back(rest.substr(0, open));
    std::string full;
    for (const auto& p : path) full += (full.empty() ? "" : " ") + p;
    if (open != std::string::npos) {
      std::istringstream kids(rest.substr(open + 2, rest.size() - open - 3));
      for (std::string k; kids >> k;) leaves.push_back(full + " " + k);
    } else if (i + 1 == lines.size() || depth(lines[i + 1]) <= depth(lines[i])) {
      leaves.push_back(full);
    }
  }
  return leaves;
}

// man renders the page without a warning, with a section for every leaf of
// tree listing the flags its help lists, and the variables and files the
// tool reads.
TEST(ManualPage, DescribesEveryLeafCommandAndItsFlags) {
  e2e::TempDir home;
  auto o = e2e::In(home);
  o.env["MANWIDTH"] = "200";
  auto man = e2e::Run("/usr/bin/man",
                      {"--warnings", "-l", kRoot + "/usr/share/man/man1/quillmere-cli.1.gz"}, o);
  ASSERT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.err, "");
  // Each command's section: its heading line, indented by three spaces,
  // and the lines up to the next heading.
  std::map<std::string, std::vector<std::string>> sections;
  std::string current;
  for (const auto& l : Lines(man.out)) {
    if (l.rfind("   quillmere-cli ", 0) == 0) {
      current = Trim(l);
      sections[current];
    } else if (!l.empty() && l[0] != ' ') {
      current.clear();
    } else if (!current.empty()) {
      sections[current].push_back(Trim(l));
    }
  }
  auto tree = e2e::Cli({"tree"}, o);
  auto leaves = TreeLeaves(tree.err);
  ASSERT_GT(leaves.size(), 50u) << tree.err;
  for (const auto& leaf : leaves) {
    ASSERT_TRUE(sections.count(leaf)) << leaf << " has no section";
    const auto& text = sections[leaf];
    std::vector<std::string> args;
    std::istringstream words(leaf.substr(leaf.find(' ') + 1));
    for (std::string w; words >> w;) args.push_back(w);
    args.push_back("--help");
    auto help = e2e::Cli(args, o);
    // Help's own lines under "Flags:", up to a blank line: "-r, --robot-id string   Select robot".
    auto lines = Lines(help.out);
    auto at = std::find(lines.begin(), lines.end(), "Flags:");
    ASSERT_NE(at, lines.end()) << leaf;
    for (++at; at != lines.end() && !at->empty(); ++at) {
      std::string flag = Trim(*at);
      flag = flag.substr(0, flag.find("   "));
      if (flag == "-h, --help") continue;
      bool found = std::any_of(text.begin(), text.end(),
                               [&](const std::string& l) { return l.rfind(flag, 0) == 0; });
      EXPECT_TRUE(found) << leaf << ": " << flag;
    }
  }
  for (const char* mentioned :
       {"QUILLMERE_DEPLOYMENT", "/etc/quillmere-cli/deployment.yaml",
        "~/.config/quillmere-cli/env.yaml", "$XDG_RUNTIME_DIR/quillmere-cli.credentials",
        "QUILLMERE_COMPLETION_TIMEOUT_MS"}) {
    EXPECT_NE(man.out.find(mentioned), std::string::npos) << mentioned;
  }
}

std::vector<std::pair<std::string, std::string>> Fields(const robotlibs::Deployment& d) {
  auto secret = [](const std::optional<std::string>& v) { return v ? "set: " + *v : "unset"; };
  std::vector<std::pair<std::string, std::string>> f = {
      {"ca_bundle", d.ca_bundle},
      {"ota_agent", d.ota_agent},
      {"auth.kratos_public_url", d.auth.kratos_public_url},
      {"auth.hydra_issuer", d.auth.hydra_issuer},
      {"auth.oauth_client_id", d.auth.oauth_client_id},
      {"auth.oauth_client_secret", secret(d.auth.oauth_client_secret)},
      {"auth.oauth_redirect_url", d.auth.oauth_redirect_url},
      {"map_store.mysql_address", d.map_store.mysql_address},
      {"map_store.mysql_user", d.map_store.mysql_user},
      {"map_store.mysql_password", secret(d.map_store.mysql_password)},
      {"map_store.mysql_database", d.map_store.mysql_database},
      {"map_store.map_root", d.map_store.map_root},
      {"map_objects.access_key", secret(d.map_objects.access_key)},
      {"map_objects.secret_key", secret(d.map_objects.secret_key)},
      {"map_objects.endpoint", d.map_objects.endpoint},
      {"map_objects.bucket", d.map_objects.bucket},
      {"device.env_marker", d.device_env_marker},
      {"timeouts.keepalive_ms", std::to_string(d.timeouts.keepalive_ms)},
      {"timeouts.keepalive_timeout_ms", std::to_string(d.timeouts.keepalive_timeout_ms)},
      {"timeouts.identity_connect_ms", std::to_string(d.timeouts.identity_connect_ms)},
      {"timeouts.identity_stall_ms", std::to_string(d.timeouts.identity_stall_ms)},
      {"grpc_max_answer_bytes", std::to_string(d.grpc_max_answer_bytes)},
  };
  for (const auto& [env, h] : d.environments) {
    for (const auto& [service, host] : {std::pair{"tunnel_gateway", h.tunnel_gateway},
                                        {"ota", h.ota},
                                        {"config_manage", h.config_manage},
                                        {"meta_backend", h.meta_backend},
                                        {"api_server", h.api_server},
                                        {"customer_api_server", h.customer_api_server}}) {
      f.emplace_back("environments." + env + "." + service, host);
    }
  }
  return f;
}

// The example names every key: the settings with a built-in value set to
// it (so the example reads as the defaults), the secrets left commented out.
TEST(DeploymentExample, GivesEveryKeyItsBuiltInValue) {
  std::string path = kRoot + "/usr/share/doc/quillmere-cli/examples/deployment.yaml";
  std::string text = Slurp(path);
  ASSERT_FALSE(text.empty()) << path;
  EXPECT_EQ(Fields(robotlibs::ParseDeployment(text, path)), Fields(robotlibs::BuiltinDeployment()));
  for (const char* key : {"oauth_client_secret", "mysql_password", "access_key", "secret_key"}) {
    EXPECT_NE(text.find("  # " + std::string(key) + ": "), std::string::npos) << key;
  }
  for (const char* env : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
    EXPECT_NE(text.find("\n  " + std::string(env) + ":\n"), std::string::npos) << env;
  }
}

}  // namespace
