/*
 * Runs device init: the handler reads the options, derives the robot's environment, connects to
 * that environment's API server and passes the client to Init, which sends the request and prints
 * the reply on one line.
 */
#include "cmd/device/device_rpc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "base/gofmt.h"
#include "cli/connect.h"
#include "cli/env_config/env_config.h"
#include "cli/robot_id.h"
#include "cmd/device/device.h"
#include "hardware_info/hardware_info.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot-libs/utils/file.h"
#include "robot-libs/utils/host.h"

namespace cmd::device {

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  // Text of white space alone has no first character to cut from.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A machine without a host name registers without one.
std::string HostName() {
  try {
    return robotlibs::util::HostName();
  } catch (const base::Error&) {
    return "";
  }
}

}  // namespace

// The status is matched in upper case, whereas the marker's text must match a name exactly once
// trimmed.
std::string RobotEnvironment(const std::string& robot_status, const std::string& marker_path) {
  const auto& names = envconfig::EnvNames();
  std::string upper = base::UpperAscii(robot_status);
  for (const auto& n : names) {
    if (n == upper) return n;
  }
  struct stat st;
  // The marker counts only for the literal status "null"; any other unmatched status goes straight
  // to TESTING.
  if (robot_status == "null" && stat(marker_path.c_str(), &st) == 0) {
    std::string text;
    // ReadFileTo's result is true on failure, so an unreadable marker also ends in TESTING.
    if (!robotlibs::util::ReadFileTo(marker_path, text)) {
      text = Trim(text);
      for (const auto& n : names) {
        if (n == text) return n;
      }
    }
  }
  return "TESTING";
}

void Init(const InitOptions& o, const fw::IO& io, cli::robot::ApiServerClient& api,
          const Machine& machine) {
  // Parsed first, so a malformed id throws before the machine is asked or a request sent.
  robotlibs::Uuid customer = robotlibs::MustParseUuid(o.customer_id);
  robot_api_server::RobotInitReq req;
  req.set_robotid(machine.robot_id());
  req.set_hostname(machine.host_name());
  *req.mutable_customerid() = robotlibs::ToPbUUID(customer);
  *io.out << robotlibs::SingleLineText(api.RobotInit(req)) << "\n";
}

namespace {

// The robot API server of the environment this robot belongs to.
cli::robot::ApiServerClient ConnectOwnApiServer(const fw::IO& io) {
  const auto& settings = robotlibs::GetDeployment(io.getenv);
  std::string status = hardware_info::NewHardwareInfo()->GetHardwareInfo("robot_status");
  std::string env = RobotEnvironment(status, settings.device_env_marker);
  auto endpoints = envconfig::LookupEndpoints(env, io);
  if (!endpoints) throw base::Error("env not found");
  return cli::robot::ApiServerClient(cli::connectGrpc(endpoints->ApiServer, io));
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map[path::kInit] = [](fw::Invocation& inv) {
    auto o = ParseInit(inv);
    auto api = ConnectOwnApiServer(inv.io);
    // The two functions are passed uncalled; Init calls them after parsing the customer id.
    Init(o, inv.io, api, Machine{cli::GetRobotID, HostName});
  };
}

}  // namespace cmd::device
