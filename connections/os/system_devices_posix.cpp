// Linux: sysfs and /dev for the devices, libusb for the maker's USB interface.
#include "connections/os/libusb_vendor_usb.h"
#include "connections/os/sysfs_devices.h"
#include "connections/system_devices.h"

namespace kolt2 {

std::unique_ptr<os::DeviceSystem> MakeSystemDevices() {
  return std::make_unique<os::SysfsDevices>("/");
}

std::unique_ptr<VendorUsb> MakeSystemVendorUsb() {
  return std::make_unique<LibusbVendorUsb>();
}

}  // namespace kolt2
