/*
 * Shows and changes the environment the cli connects to. Both set and setup load the
 * configuration, change it, write it and then print the line that get prints, and a failing step
 * stops the ones after it.
 */
#include <ostream>

#include "cli/env_config/env_config.h"
#include "cmd/families.h"

namespace cmd {

namespace {

// The env commands hand their failures back to the framework, which reports
// them with the command's usage.
void Check(const std::optional<base::Error>& err) {
  if (err) throw base::UsageError(*err);
}

void PrintEnvLine(fw::Invocation& inv) {
  envconfig::Enpoints rec;
  try {
    // Failures arrive here as exceptions rather than return values, so they are wrapped by hand
    // instead of through Check.
    rec = envconfig::GetConfigEnpoints(inv.io);
  } catch (const base::Error& e) {
    throw base::UsageError(e);
  }
  *inv.io.out << "现在cli所连接环境为： " << rec.Env << "\n";
}

}  // namespace

void AddEnv(fw::Command& root) {
  fw::Command& env = root.Sub("env", "cli env");
  env.Sub("get", "get cli env in use").Run(PrintEnvLine);

  env.Sub("set", "set cli env in use")
      .ValidArgs(envconfig::EnvNames())
      .Run([](fw::Invocation& inv) {
        // Guards the args[0] below.
        if (inv.args.empty()) {
          throw base::UsageError("accepts 1 arg(s), received 0: name one of TESTING, STAGING0, "
                               "STAGING1, QA");
        }
        Check(envconfig::ReadOrInitConfig(inv.io));
        const std::string& name = inv.args[0];
        // An empty result marks an unknown name, which is refused before SetEnv and WriteConfig
        // run.
        if (envconfig::ToEnvEnum(name).empty()) {
          throw base::UsageError("输入的环境不正确,确保输入的环境为[TESTING, STAGING1, STAGING0]");
        }
        envconfig::SetEnv(name);
        Check(envconfig::WriteConfig());
        PrintEnvLine(inv);
      });

  env.Sub("setup", "setup cli env").Run([](fw::Invocation& inv) {
    Check(envconfig::ReadOrInitConfig(inv.io));
    Check(envconfig::ConfigSetup(inv.io));
    Check(envconfig::WriteConfig());
    PrintEnvLine(inv);
  });
}

}  // namespace cmd
