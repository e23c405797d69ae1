/*
 * Settles the settings of a run in two layers: a full set of built-in values, then a YAML text
 * whose keys overwrite single fields of it. GetDeployment does this once per process through
 * LoadDeployment, which picks the file, and ParseDeployment, which walks the tree with ForEachKey.
 * The callbacks given to ForEachKey return false for a key they do not know, and that becomes an
 * error. Problems found while reading leave through Fail as base::Error with the source in front.
 * A secret that is not set is no error here; it becomes one when Secret is asked for it.
 */
#include "robot-libs/configure/deployment.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sys/stat.h>

#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/utils/file.h"

namespace robotlibs {

namespace {

constexpr const char* kDefaultFile = "/etc/quillmere-cli/deployment.yaml";
constexpr const char* kEnvNames[] = {"TESTING", "STAGING0", "STAGING1", "QA"};

// Builds "tunnel.staging0.quillmere.cloud:443" from "STAGING0" and "tunnel": the environment name
// is lower-cased for the host but keeps its capitals as the key in the environments map.
ServiceHosts HostsFor(const std::string& env) {
  const std::string e = base::LowerAscii(env);
  auto host = [&](const char* service) { return std::string(service) + "." + e + ".quillmere.cloud:443"; };
  // Fills ServiceHosts by position, so the order must follow the members in the header:
  // "robot-api" lands in api_server. With string members throughout, a swapped pair would still
  // compile.
  return {host("tunnel"), host("ota"), host("config"), host("meta"), host("robot-api"),
          host("customer-api")};
}

[[noreturn]] void Fail(const std::string& source, const std::string& problem) {
  throw base::Error("deployment settings " + source + ": " + problem);
}

// yaml-cpp counts lines from 0, people from 1.
std::string Where(const YAML::Node& n) {
  return "line " + std::to_string(n.Mark().line + 1);
}

// A day is far beyond any wait these settings bound.
constexpr long kMaxMillis = 86400000;

long Millis(const YAML::Node& n, const std::string& key, const std::string& source) {
  std::string text = n.IsScalar() ? n.Scalar() : std::string();
  // Eight digits are as many as kMaxMillis has, so std::stol cannot overflow. 86400001 passes this
  // test and fails the range check; "-5", "1.5", "10s" and a 21-digit number fail here, become 0
  // and end in the same error.
  bool digits = !text.empty() && text.size() <= 8 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  long value = digits ? std::stol(text) : 0;
  if (value < 1 || value > kMaxMillis) {
    Fail(source, Where(n) + ": " + key + " must be a whole number of milliseconds from 1 to " +
                     std::to_string(kMaxMillis));
  }
  return value;
}

// Works like Millis with a limit of INT_MAX, which has ten digits. 2147483648 is converted and
// then refused by the range check, which relies on a long wider than 32 bits; the check also makes
// the final cast to int lossless.
int Bytes(const YAML::Node& n, const std::string& key, const std::string& source) {
  constexpr long kMax = std::numeric_limits<int>::max();
  std::string text = n.IsScalar() ? n.Scalar() : std::string();
  bool digits = !text.empty() && text.size() <= 10 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  long value = digits ? std::stol(text) : 0;
  if (value < 1 || value > kMax) {
    Fail(source, Where(n) + ": " + key + " must be a whole number of bytes from 1 to " +
                     std::to_string(kMax));
  }
  return static_cast<int>(value);
}

// Accepts an empty string ('') but not a key without a value, which YAML reads as null and not as
// a scalar. An unquoted number is a scalar too and is taken as its text.
std::string Scalar(const YAML::Node& n, const std::string& key, const std::string& source) {
  if (!n.IsScalar()) Fail(source, Where(n) + ": " + key + " must be a text value");
  return n.as<std::string>();
}

// Calls fn(key, value) for the entries of a mapping and turns a false result into an "unknown key"
// error. The where argument is the dotted path of the mapping, empty at the top level, so
// connect_ms under timeouts is reported as "timeouts.connect_ms".
template <typename Fn>
void ForEachKey(const YAML::Node& map, const std::string& where, const std::string& source, Fn fn) {
  // An empty file, or a section with nothing under it, keeps the values already set.
  if (map.IsNull()) return;
  if (!map.IsMap()) Fail(source, Where(map) + ": " + where + " must be a mapping");
  for (const auto& kv : map) {
    if (!kv.first.IsScalar()) Fail(source, Where(kv.first) + ": keys must be text");
    std::string key = kv.first.as<std::string>();
    if (!fn(key, kv.second)) {
      Fail(source, Where(kv.first) + ": unknown key " + base::Quote(where.empty() ? key : where + "." + key));
    }
  }
}

}  // namespace

std::string Deployment::Secret(const std::optional<std::string>& value,
                               const std::string& key) const {
  // An empty text counts as missing, so a file cannot satisfy a required secret with ''.
  if (value && !value->empty()) return *value;
  std::string where = source.empty() ? "no deployment settings file is in use"
                                     : "not set in " + source;
  throw base::Error("deployment setting " + key + " is required but " + where);
}

// Leaves source empty, which is how Secret knows that no file is in use, and leaves the secrets
// without a value.
Deployment BuiltinDeployment() {
  Deployment d;
  d.ca_bundle = "/etc/ssl/certs/ca-certificates.crt";
  for (const char* env : kEnvNames) d.environments[env] = HostsFor(env);
  d.ota_agent = "0.0.0.0:8999";
  d.auth.kratos_public_url = "https://identity.quillmere.cloud";
  d.auth.hydra_issuer = "https://sso.quillmere.cloud/";
  d.auth.oauth_client_id = "5f0b8a2e-3c1d-4e7f-9a6b-2d4c8e1f0a37";
  d.auth.oauth_redirect_url = "http://127.0.0.1/";
  // Filled by position; the last {} is mysql_password, left unset.
  d.map_store = {"127.0.0.1:3306", "robot", "ROBOT", "/opt/fernhold/data/resource/map/", {}};
  d.map_objects.endpoint = "https://objects.quillmere.cloud:12000";
  d.map_objects.bucket = "bucket-task-map";
  d.device_env_marker = "/etc/fernhold/device-env";
  // In member order: a ping every 20 s with 10 s to answer it, then 10 s to connect to an identity
  // service and 30 s of stall.
  d.timeouts = {20000, 10000, 10000, 30000};
  // The gateway's list of 100,000 robots, method lists included, is about
  // 280 MB; this leaves room for nearly four times that.
  d.grpc_max_answer_bytes = 1 << 30;
  return d;
}

// Works on a local copy of the built-in values, so a key the text leaves out keeps its default and
// an error thrown half-way leaves no partly changed settings behind.
Deployment ParseDeployment(const std::string& text, const std::string& source) {
  Deployment d = BuiltinDeployment();
  d.source = source;
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // Turns the library's exception into base::Error, the one type GetDeployment remembers. Line
    // and column both count from 0 in the mark.
    Fail(source, "yaml: line " + std::to_string(e.mark.line + 1) + ", column " +
                     std::to_string(e.mark.column + 1) + ": " + e.msg);
  }
  auto str = [&](std::string& target, const YAML::Node& n, const std::string& key) {
    target = Scalar(n, key, source);
  };
  // Differs from str in its target: the assignment gives the optional a value even for empty text,
  // which Secret then treats as missing.
  auto secret = [&](std::optional<std::string>& target, const YAML::Node& n, const std::string& key) {
    target = Scalar(n, key, source);
  };
  ForEachKey(root, "", source, [&](const std::string& key, const YAML::Node& v) {
    if (key == "ca_bundle") {
      str(d.ca_bundle, v, key);
    } else if (key == "grpc_max_answer_bytes") {
      d.grpc_max_answer_bytes = Bytes(v, key, source);
    } else if (key == "ota_agent") {
      str(d.ota_agent, v, key);
    } else if (key == "environments") {
      ForEachKey(v, "environments", source, [&](const std::string& env, const YAML::Node& hosts) {
        auto it = d.environments.find(env);
        // A file can change the hosts of a built-in environment but not add one, and the name must
        // match in case: "qa" is reported as unknown key "environments.qa".
        if (it == d.environments.end()) return false;
        ServiceHosts& h = it->second;
        std::string where = "environments." + env;
        ForEachKey(hosts, where, source, [&](const std::string& svc, const YAML::Node& addr) {
          // The YAML keys are the member names, not the host prefixes used in HostsFor. The text
          // given replaces the whole address, port included.
          std::string* target = svc == "tunnel_gateway"        ? &h.tunnel_gateway
                                : svc == "ota"                 ? &h.ota
                                : svc == "config_manage"       ? &h.config_manage
                                : svc == "meta_backend"        ? &h.meta_backend
                                : svc == "api_server"          ? &h.api_server
                                : svc == "customer_api_server" ? &h.customer_api_server
                                                               : nullptr;
          if (!target) return false;
          str(*target, addr, where + "." + svc);
          return true;
        });
        return true;
      });
    } else if (key == "auth") {
      ForEachKey(v, "auth", source, [&](const std::string& k, const YAML::Node& n) {
        std::string full = "auth." + k;
        if (k == "kratos_public_url") str(d.auth.kratos_public_url, n, full);
        else if (k == "hydra_issuer") str(d.auth.hydra_issuer, n, full);
        else if (k == "oauth_client_id") str(d.auth.oauth_client_id, n, full);
        else if (k == "oauth_client_secret") secret(d.auth.oauth_client_secret, n, full);
        else if (k == "oauth_redirect_url") str(d.auth.oauth_redirect_url, n, full);
        else return false;
        return true;
      });
    } else if (key == "map_store") {
      ForEachKey(v, "map_store", source, [&](const std::string& k, const YAML::Node& n) {
        std::string full = "map_store." + k;
        if (k == "mysql_address") str(d.map_store.mysql_address, n, full);
        else if (k == "mysql_user") str(d.map_store.mysql_user, n, full);
        else if (k == "mysql_password") secret(d.map_store.mysql_password, n, full);
        else if (k == "mysql_database") str(d.map_store.mysql_database, n, full);
        else if (k == "map_root") str(d.map_store.map_root, n, full);
        else return false;
        return true;
      });
    } else if (key == "map_objects") {
      ForEachKey(v, "map_objects", source, [&](const std::string& k, const YAML::Node& n) {
        std::string full = "map_objects." + k;
        if (k == "access_key") secret(d.map_objects.access_key, n, full);
        else if (k == "secret_key") secret(d.map_objects.secret_key, n, full);
        else if (k == "endpoint") str(d.map_objects.endpoint, n, full);
        else if (k == "bucket") str(d.map_objects.bucket, n, full);
        else return false;
        return true;
      });
    } else if (key == "timeouts") {
      ForEachKey(v, "timeouts", source, [&](const std::string& k, const YAML::Node& n) {
        long* target = k == "keepalive_ms"           ? &d.timeouts.keepalive_ms
                       : k == "keepalive_timeout_ms" ? &d.timeouts.keepalive_timeout_ms
                       : k == "identity_connect_ms"  ? &d.timeouts.identity_connect_ms
                       : k == "identity_stall_ms"    ? &d.timeouts.identity_stall_ms
                                                     : nullptr;
        // Refuses an unknown name before Millis looks at its value, so the error is about the key.
        if (!target) return false;
        *target = Millis(n, "timeouts." + k, source);
        return true;
      });
    } else if (key == "device") {
      ForEachKey(v, "device", source, [&](const std::string& k, const YAML::Node& n) {
        if (k != "env_marker") return false;
        str(d.device_env_marker, n, "device.env_marker");
        return true;
      });
    } else {
      return false;
    }
    return true;
  });
  return d;
}

namespace {

Deployment LoadDeployment(const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  std::optional<std::string> named;
  // A getenv passed in replaces the process environment entirely; when it returns nothing,
  // std::getenv is not asked.
  if (getenv) {
    named = getenv("QUILLMERE_DEPLOYMENT");
  } else if (const char* v = std::getenv("QUILLMERE_DEPLOYMENT")) {
    named = v;
  }
  std::string path;
  // A variable set to an empty text counts as not set.
  if (named && !named->empty()) {
    path = *named;
  } else {
    struct stat st;
    // The default file may be absent, and the built-in values then stand alone. A file named by
    // the variable gets no such check, so a missing one ends in the read error below.
    if (stat(kDefaultFile, &st) != 0) return BuiltinDeployment();
    path = kDefaultFile;
  }
  std::string text;
  if (auto err = util::ReadSettingsFileTo(path, text)) Fail(path, err->message());
  return ParseDeployment(text, path);
}

}  // namespace

// The first call decides: getenv in later calls is ignored. The reference stays valid until static
// objects are destroyed at exit.
const Deployment& GetDeployment(
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  static std::once_flag once;
  static std::optional<Deployment> value;
  static std::optional<base::Error> error;
  // The error is caught inside because an exception that leaves call_once keeps the flag unset,
  // and the next call would load again. Stored, it is thrown anew on every later call, so the
  // outcome of a run does not change half-way.
  std::call_once(once, [&] {
    try {
      value = LoadDeployment(getenv);
    } catch (const base::Error& e) {
      error = e;
    }
  });
  if (error) throw *error;
  return *value;
}

}  // namespace robotlibs
