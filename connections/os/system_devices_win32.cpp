// Windows: the device setup interface and the registry for the devices, the maker's CUTUSB.DLL
// for its USB interface.
#include "connections/os/cutusb_library.h"
#include "connections/os/setupdi_devices.h"
#include "connections/system_devices.h"

namespace kolt2 {

std::unique_ptr<os::DeviceSystem> MakeSystemDevices() {
  return std::make_unique<os::SetupDiDevices>();
}

std::unique_ptr<VendorUsb> MakeSystemVendorUsb() {
  return std::make_unique<CutusbLibrary>();
}

}  // namespace kolt2
