// The system's own devices, made in one place: the device seam's implementation for the system
// the tool was built for, and the maker's USB library (or what stands in for it there). The
// window and kolt2ctl take them from here and name no concrete class; tests give their own
// instead. One implementation file per system, chosen by the build.
#pragma once

#include <memory>

#include "connections/os/device_system.h"
#include "connections/vendor_usb.h"

namespace kolt2 {

// The printer-class interfaces and serial ports of this system.
std::unique_ptr<os::DeviceSystem> MakeSystemDevices();

// The maker's USB library as this system offers it. Never null: where the library cannot be
// used, the one returned finds no device.
std::unique_ptr<VendorUsb> MakeSystemVendorUsb();

}  // namespace kolt2
