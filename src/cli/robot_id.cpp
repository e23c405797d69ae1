/*
 * Builds a hardware identity object for each call and returns its UUID as text.
 */
#include "cli/robot_id.h"

#include "hardware_info/hardware_info.h"

namespace cli {

std::string GetRobotID() { return hardware_info::NewHardwareInfo()->GetUuid().String(); }

}  // namespace cli
