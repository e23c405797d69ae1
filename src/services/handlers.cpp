/*
 * Gathers the command families' handlers into one map, which Dispatch builds on its first call and
 * keeps for later look-ups.
 */
#include "services/handlers.h"

#include "cmd/auth/auth_rpc.h"
#include "cmd/config/config_rpc.h"
#include "cmd/customer/customer_rpc.h"
#include "cmd/device/device_rpc.h"
#include "cmd/ota/ota_rpc.h"
#include "cmd/robot/robot_rpc.h"
#include "cmd/robot/shell_rpc.h"
#include "cmd/s3/s3_rpc.h"
#include "cmd/customer/map_rpc.h"

namespace services {

fw::HandlerMap AllHandlers() {
  fw::HandlerMap map;
  cmd::auth::AddHandlers(map);
  cmd::config::AddHandlers(map);
  cmd::robot::AddHandlers(map);
  // The robot family fills the map in two calls, as customer does below; without either, its
  // commands would answer "not available yet".
  cmd::robot::AddShellHandlers(map);
  cmd::device::AddHandlers(map);
  cmd::ota::AddHandlers(map);
  cmd::s3::AddHandlers(map);
  cmd::customer::AddHandlers(map);
  cmd::customer::AddMapTransferHandlers(map);
  // Each family adds its handlers here.
  return map;
}

}  // namespace services
