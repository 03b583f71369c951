// Windows: the device setup interface and the registry for the devices.
#include "connections/os/setupdi_devices.h"
#include "connections/system_devices.h"

namespace kolt2 {

std::unique_ptr<os::DeviceSystem> MakeSystemDevices() {
  return std::make_unique<os::SetupDiDevices>();
}

}  // namespace kolt2
