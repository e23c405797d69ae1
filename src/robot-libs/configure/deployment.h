// Deployment settings: service host names per environment, identity-service
// and OAuth2 settings, map stores, CA bundle, connection time-outs, the bound
// on a gRPC answer. Built-in defaults live in deployment.cpp; a YAML file
// (QUILLMERE_DEPLOYMENT, else /etc/quillmere-cli/deployment.yaml when
// present) overrides any of them.
// Secrets have no built-in value.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace robotlibs {

struct ServiceHosts {
  std::string tunnel_gateway, ota, config_manage, meta_backend, api_server, customer_api_server;
};

struct AuthSettings {
  std::string kratos_public_url, hydra_issuer, oauth_client_id, oauth_redirect_url;
  std::optional<std::string> oauth_client_secret;
};

struct MapStoreSettings {
  std::string mysql_address, mysql_user, mysql_database, map_root;
  std::optional<std::string> mysql_password;
};

struct MapObjectSettings {
  std::string endpoint, bucket;
  std::optional<std::string> access_key, secret_key;
};

// How long a connection waits on a peer that has gone silent, in
// milliseconds. Tests shorten them to see the failure without the wait.
struct Timeouts {
  // An open gRPC call pings its connection every keepalive_ms and takes a
  // peer that has not answered within keepalive_timeout_ms for dead.
  long keepalive_ms = 0, keepalive_timeout_ms = 0;
  // The identity services: connecting, then an answer slower than a byte a
  // second for identity_stall_ms.
  long identity_connect_ms = 0, identity_stall_ms = 0;
};

struct Deployment {
  std::string source;  // the file read, or empty for the built-in values alone
  std::string ca_bundle;
  std::map<std::string, ServiceHosts> environments;  // TESTING, STAGING0, STAGING1, QA
  std::string ota_agent;
  AuthSettings auth;
  MapStoreSettings map_store;
  MapObjectSettings map_objects;
  std::string device_env_marker;
  Timeouts timeouts;
  // The largest answer one gRPC call may receive, in bytes; gRPC itself
  // takes at most INT_MAX.
  int grpc_max_answer_bytes = 0;

  // The value of a secret, or base::Error naming the missing setting.
  std::string Secret(const std::optional<std::string>& value, const std::string& key) const;
};

Deployment BuiltinDeployment();

// Built-in values overridden by the YAML text; base::Error naming `source` and
// the problem for text that does not parse, an unknown key or a wrong type.
Deployment ParseDeployment(const std::string& yaml_text, const std::string& source);

// The settings of this run, read once (thread-safe); throws base::Error.
// getenv defaults to the process environment.
const Deployment& GetDeployment(
    const std::function<std::optional<std::string>(const std::string&)>& getenv = {});

}  // namespace robotlibs
