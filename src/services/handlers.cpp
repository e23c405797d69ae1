#include "services/handlers.h"

#include "cmd/robot/robot_rpc.h"
#include "cmd/robot/shell_rpc.h"

namespace services {

HandlerMap AllHandlers() {
  HandlerMap map;
  cmd::robot::AddHandlers(map);
  cmd::robot::AddShellHandlers(map);
  // Each family adds its handlers here.
  return map;
}

}  // namespace services
