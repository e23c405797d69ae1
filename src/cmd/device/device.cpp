/*
 * Registers device init with its customer id flag and reads that flag back into InitOptions; the
 * text is not checked here, so a malformed id still parses.
 */
#include "cmd/device/device.h"

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace device {

InitOptions ParseInit(const fw::Invocation& inv) { return {inv.Str(flag::kCustomerId)}; }

}  // namespace device

void AddDevice(fw::Command& root) {
  fw::Command& device = root.Sub("device", "Manage this device");
  fw::Command& init = device.Sub(Verb(device::path::kInit), "Device Init").Run(Service());
  init.Flags().String(device::flag::kCustomerId, 'c', "00000000-0000-0000-0000-000000000000",
                      "init robot with customerId");
}

}  // namespace cmd
