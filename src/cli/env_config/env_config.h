// The environment selection: which of the four cloud environments the tool
// talks to, kept in ~/.config/quillmere-cli/env.yaml, and the six service
// addresses of each environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/command.h"
#include "base/error.h"

namespace envconfig {

// An environment name; any text other than the four names becomes "".
using EnvEnum = std::string;
EnvEnum ToEnvEnum(const std::string& text);
const std::vector<std::string>& EnvNames();  // TESTING, STAGING0, STAGING1, QA

struct Enpoints {
  EnvEnum Env;
  std::string TunnelGateway, Ota, ConfigManage, MetaBackend, ApiServer, CustomerApiServer;
};

// The endpoint record of env from the deployment settings, or nullopt.
std::optional<Enpoints> LookupEndpoints(const EnvEnum& env, const fw::IO& io);

constexpr const char* kNotConfigured =
    "config 信息未配置，请输入 quillmere-cli env setup，完成初始化配置";

// Reads the selection file, creating it with TESTING when it does not exist.
std::optional<base::Error> ReadOrInitConfig(const fw::IO& io);

// The endpoints of the selected environment; throws base::Error.
Enpoints GetConfigEnpoints(const fw::IO& io);

// The numbered prompt; sets the chosen environment in memory.
std::optional<base::Error> ConfigSetup(fw::IO& io);

// Sets the environment in memory / writes every setting held to the file.
void SetEnv(const std::string& name);
std::optional<base::Error> WriteConfig();

}  // namespace envconfig
