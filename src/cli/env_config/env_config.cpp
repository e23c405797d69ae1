/*
 * Keeps the user's chosen environment in env.yaml under the home directory and turns it into the
 * service addresses of the deployment settings. One Store per process holds the parsed file and an
 * override set in memory; reading prefers the override, and WriteConfig merges both back into the
 * file. The file's location must be registered before anything is read or written, which
 * ReadOrInitConfig and GetConfigEnpoints do first. SetEnv and ConfigSetup change memory only, so a
 * choice lasts beyond the run only if WriteConfig follows.
 */
#include "cli/env_config/env_config.h"
#include "cli/env_config/env_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <ostream>

#include "base/gofmt.h"
#include "robot-libs/algorithm/once_value.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/utils/file.h"

namespace envconfig {

// Returns nullopt on success. doc is usable only then: a list at the top level has already been
// stored in it by the time the error is returned.
std::optional<base::Error> ParseEnvFile(const std::string& text, const std::string& path, YAML::Node& doc) {
  // The tool writes this file as UTF-8 and takes nothing else: text that is
  // not UTF-8, or holds what YAML does not allow, would be written back in a
  // form that no longer reads (a stray "\xfe\xff" at the start reads as a
  // UTF-16 byte order mark, a NUL in a key comes back as a stray byte).
  if (auto problem = base::Utf8Problem(text)) return base::Error("yaml: " + *problem);
  // DecodeRune sets n to the width of the character, which moves i on to the next one. A tab
  // passes and 0x7F is refused.
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    char32_t r = base::DecodeRune(text, i, n);
    bool allowed = r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0x7E) || r == 0x85 ||
                   (r >= 0xA0 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) || r >= 0x10000;
    if (!allowed) return base::Error("yaml: control characters are not allowed");
  }
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return base::Error("yaml: line " + std::to_string(e.mark.line + 1) + ", column " +
                     std::to_string(e.mark.column + 1) + ": " + e.msg);
  }
  // An empty file parses as null. It becomes an empty mapping so that looking up and writing env
  // work as for any other file.
  if (doc.IsNull()) {
    doc = YAML::Node(YAML::NodeType::Map);
  } else if (!doc.IsMap()) {
    const char* what = doc.IsSequence() ? "a list" : "a single value";
    return base::Error("yaml: " + path + " holds " + what + ", not a mapping of settings");
  }
  return std::nullopt;
}

// A missing env and one that is a list, a mapping or null all give an empty string, which
// ToEnvEnum later turns into no environment.
std::string EnvFileValue(const YAML::Node& doc) {
  YAML::Node v = doc["env"];
  if (v && v.IsScalar()) return v.as<std::string>();
  return "";
}

// YAML nodes share their content when copied, hence the Clone. An existing env keeps its place
// among the keys and a missing one goes last; without an override the document is written as it
// was read.
std::string RenderEnvFile(const YAML::Node& doc, const std::optional<std::string>& env) {
  YAML::Node out = YAML::Clone(doc);
  if (env) {
    // A fresh node for env: assigning to the one read would also change
    // every key that shares it through an anchor.
    YAML::Node fresh(YAML::NodeType::Map);
    bool placed = false;
    for (const auto& kv : out) {
      if (kv.first.IsScalar() && kv.first.Scalar() == "env") {
        fresh[kv.first] = YAML::Node(*env);
        placed = true;
      } else {
        fresh[kv.first] = kv.second;
      }
    }
    if (!placed) fresh["env"] = *env;
    out = fresh;
  }
  YAML::Emitter em;
  em << out;
  return std::string(em.c_str()) + "\n";
}

namespace {

// The settings of this run: what the file held, and values set in memory,
// which take precedence when read and are all written back.
struct Store {
  robotlibs::OnceValue register_once;
  robotlibs::OnceValue read_once;
  // Guards data and env_override. dir and path are read without it, so RegisterLocation must have
  // run before ReadFile or WriteConfig.
  std::mutex mu;
  std::string dir, path;
  YAML::Node data = YAML::Node(YAML::NodeType::Map);
  // Unset means the file's value counts. An empty string is still an override and hides that
  // value.
  std::optional<std::string> env_override;
};

Store& TheStore() {
  static Store store;
  return store;
}

base::Error ErrnoError(const std::string& op, const std::string& path, int err, const char* kind = "") {
  return base::Error(base::PathErrorText(op, path, err), kind);
}

using robotlibs::util::kNotExist;

// Remembers where the file lives (once per run).
std::optional<base::Error> RegisterLocation(const fw::IO& io) {
  Store& s = TheStore();
  return s.register_once.Do([&]() -> robotlibs::OnceValue::Result {
    auto home = io.Env("HOME");
    // An empty HOME is refused too, since the path would otherwise start at the file system root.
    if (!home || home->empty()) return base::Error("$HOME is not defined");
    s.dir = *home + "/.config/quillmere-cli";
    s.path = s.dir + "/env.yaml";
    return std::nullopt;
  });
}

// Parses into a local document and replaces the stored one only on success, so a failed read
// leaves the earlier settings in place. Callers tell a missing file from other failures by the
// error's kind.
std::optional<base::Error> ReadFile() {
  Store& s = TheStore();
  std::string text;
  if (auto err = robotlibs::util::ReadSettingsFileTo(s.path, text)) return err;
  YAML::Node doc;
  if (auto err = ParseEnvFile(text, s.path, doc)) return err;
  std::lock_guard<std::mutex> lock(s.mu);
  s.data = doc;
  return std::nullopt;
}

// Creates missing parents first by calling itself on the part before the last slash. For "/a" that
// slash is at 0, which ends the recursion.
std::optional<base::Error> MkdirAll(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return ErrnoError("mkdir", dir, ENOTDIR);
  }
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MkdirAll(dir.substr(0, slash))) return err;
  }
  // EEXIST counts as success because another process may create the directory after the stat
  // above.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return ErrnoError("mkdir", dir, errno);
  return std::nullopt;
}

std::string CurrentEnvText() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.env_override) return *s.env_override;
  return EnvFileValue(s.data);
}

}  // namespace

// The order is also the numbering of the menu in ConfigSetup, so inserting a name shifts the
// numbers after it.
const std::vector<std::string>& EnvNames() {
  static const std::vector<std::string> names = {"TESTING", "STAGING0", "STAGING1", "QA"};
  return names;
}

// The match is exact: "QA" is found, while "qa" gives the empty value that LookupEndpoints answers
// with nullopt.
EnvEnum ToEnvEnum(const std::string& text) {
  for (const auto& n : EnvNames()) {
    if (n == text) return n;
  }
  return "";
}

std::optional<Enpoints> LookupEndpoints(const EnvEnum& env, const fw::IO& io) {
  if (env.empty()) return std::nullopt;
  const auto& d = robotlibs::GetDeployment(io.getenv);
  auto it = d.environments.find(env);
  if (it == d.environments.end()) return std::nullopt;
  const auto& h = it->second;
  // Filled by position, so the order must follow the fields of Enpoints; two swapped addresses
  // would still compile.
  return Enpoints{env, h.tunnel_gateway, h.ota, h.config_manage, h.meta_backend, h.api_server,
                  h.customer_api_server};
}

void SetEnv(const std::string& name) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mu);
  s.env_override = name;
}

std::optional<base::Error> WriteConfig() {
  Store& s = TheStore();
  std::string text;
  {
    // The lock covers only the rendering, so a slow disk does not hold up other users of the
    // store.
    std::lock_guard<std::mutex> lock(s.mu);
    text = RenderEnvFile(s.data, s.env_override);
  }
  return robotlibs::util::WriteFileSync(s.path, text, 0644);
}

std::optional<base::Error> ReadOrInitConfig(const fw::IO& io) {
  if (auto err = RegisterLocation(io)) return err;
  auto err = ReadFile();
  if (!err) return std::nullopt;
  // Only a missing file leads to a fresh one. A file that is unreadable or does not parse is
  // reported and left as it is.
  if (!err->Is(kNotExist)) return err;
  // Must come before WriteConfig, which renders the override: with no settings stored, the new
  // file holds just env: TESTING.
  SetEnv("TESTING");
  if (auto e = MkdirAll(TheStore().dir)) return e;
  return WriteConfig();
}

Enpoints GetConfigEnpoints(const fw::IO& io) {
  Store& s = TheStore();
  auto err = s.read_once.Do([&]() -> robotlibs::OnceValue::Result {
    if (auto e = RegisterLocation(io)) return e;
    auto e = ReadFile();
    if (!e) return std::nullopt;
    if (e->Is(kNotExist)) return base::Error(kNotConfigured);
    return base::Error("config 信息读取错误: " + e->message() +
                     "，请输入 quillmere-cli env setup，完成初始化配置");
  });
  if (err) throw *err;
  // Resolved on every call, outside the once block, so a SetEnv made after the first call takes
  // effect. An empty name, an unknown one and one absent from the deployment settings all end in
  // the same error.
  auto rec = LookupEndpoints(ToEnvEnum(CurrentEnvText()), io);
  if (!rec) {
    throw base::Error::Wrap("config 配置错误，请使用 quillmere-cli env setup，完成初始化配置: %w",
                          base::Error("env not found"));
  }
  return *rec;
}

namespace {

// Go's strconv.Atoi acceptance: optional sign, decimal digits, in range.
std::optional<long long> Atoi(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Refuses an empty text or a lone sign, which also makes s[0] valid in the return below.
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
    // Tested before multiplying, so v never overflows: after 922337203685477580 a digit 7 still
    // fits, an 8 is refused.
    if (v > (9223372036854775807LL - (s[k] - '0')) / 10) return std::nullopt;
    v = v * 10 + (s[k] - '0');
  }
  return s[0] == '-' ? -v : v;
}

}  // namespace

std::optional<base::Error> ConfigSetup(fw::IO& io) {
  Enpoints current;
  try {
    current = GetConfigEnpoints(io);
  } catch (const base::Error& e) {
    return e;
  }
  const auto& names = EnvNames();
  // The destructor switches interruption off again on every way out, exceptions included.
  struct Interruptible {
    fw::LineReader* r;
    explicit Interruptible(fw::LineReader* reader) : r(reader) { r->Interruptible(true); }
    ~Interruptible() { r->Interruptible(false); }
  } interruptible(io.lines);
  // Counted from 1 as shown to the user: with STAGING1 current, index 2 gives a default of 3. The
  // 1 stands if no name matches.
  size_t def = 1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == current.Env) def = i + 1;
  }
  std::ostream& out = *io.out;
  out << "选择想要连接的环境：\n\n";
  for (size_t i = 0; i < names.size(); ++i) out << i + 1 << ". " << names[i] << "\n";
  out << "\n";
  std::optional<base::Error> result;
  std::string chosen;
  while (true) {
    out << "Enter a number (Default is " << def << "): " << std::flush;
    std::string line, err;
    auto st = io.lines->ReadLine(line, err);
    if (st == fw::LineReader::Status::kInterrupted) {
      result = base::Error("interrupted");
      break;
    }
    if (st == fw::LineReader::Status::kError) {
      result = base::Error("failed to read the input: " + err);
      break;
    }
    // Text cut off by the end of input is dropped and the default taken, so closed input ends the
    // loop instead of repeating the prompt.
    if (st == fw::LineReader::Status::kEof) line.clear();
    if (line.empty()) {
      chosen = names[def - 1];
      break;
    }
    auto n = Atoi(line);
    if (!n) {
      out << base::Quote(line) << " is not a valid input. Answer by a number.\n\n";
      continue;
    }
    // Compared as signed numbers before the cast below, so 0 and negative answers are refused
    // rather than wrapping to a huge index.
    if (*n < 1 || *n > static_cast<long long>(names.size())) {
      out << base::Quote(line) << " is not a valid choice. Choose a number from 1 to "
          << names.size() << ".\n\n";
      continue;
    }
    chosen = names[static_cast<size_t>(*n) - 1];
    break;
  }
  out << "\n";
  // Returns before SetEnv, so an interrupted or failed prompt leaves the environment unchanged.
  if (result) return result;
  SetEnv(chosen);
  return std::nullopt;
}

}  // namespace envconfig
