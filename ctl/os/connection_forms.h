// kolt2ctl's seam to the operating system for the CONNECTION argument: how this system's users
// name a USB printer-class device and a serial port. The maker's USB interface ("ORV USB N") reads
// the same everywhere and is not asked about here. Linux back-end: connection_forms_posix.cpp
// ("/dev/usb/lp0", "/dev/ttyUSB0", "ttyS0"); Windows: connection_forms_win32.cpp ("COM3",
// "\\.\COM10", a printer-class interface path "\\?\usb#vid_7c2a&pid_0001#...").
#pragma once

#include <string>
#include <string_view>

namespace kolt2::ctl_os {

// True when text names a USB printer-class device in this system's form. Such a text is matched
// against the devices found with SameDeviceName.
bool IsDirectUsbForm(std::string_view text);

// The serial device any other text opens, as the device system takes it. Raises ctl::UsageError
// when the text cannot name a device at all.
std::string SerialPortName(std::string_view text);

// True when a device the system lists under `listed` is the one the user named `typed`.
bool SameDeviceName(std::string_view listed, std::string_view typed);

// The lines of `kolt2ctl --help` that say which forms CONNECTION takes here, each ended by "\n".
std::string_view ConnectionFormsHelp();

}  // namespace kolt2::ctl_os
