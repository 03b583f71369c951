// The Windows back-end of connection_forms.h. A printer-class device is named by the interface
// path the device setup interface gives and `kolt2ctl list` shows ("\\?\usb#vid_7c2a&pid_0001#
// ...#{28d78fad-...}"); Windows compares such paths without regard to case, and so does this. A
// serial port is its name ("COM3") or its device name ("\\.\COM10", the only way to write ports
// from COM10 on for most programs).
#include <algorithm>

#include "connections/system_devices.h"
#include "ctl/os/connection_forms.h"
#include "ctl/text.h"

namespace kolt2::ctl_os {

namespace {

// What the system's interface paths start with: the namespace of device interfaces.
constexpr std::string_view kInterfacePrefix = "\\\\?\\";

}  // namespace

bool IsDirectUsbForm(std::string_view text) {
  return text.size() > kInterfacePrefix.size() &&
         text.substr(0, kInterfacePrefix.size()) == kInterfacePrefix;
}

std::string SerialPortName(std::string_view text) {
  return MakeSystemDevices()->SerialDeviceName(text);
}

bool SameDeviceName(std::string_view listed, std::string_view typed) {
  return ctl::EqualsIgnoringCase(listed, typed);
}

std::string_view ConnectionFormsHelp() {
  return "CONNECTION is a serial port (COM3, or \\\\.\\COM10 from COM10 on), a USB printer-class\n"
         "device (its interface path \\\\?\\usb#vid_...), or the maker's USB interface (\"ORV "
         "USB\" or\n"
         "\"ORV USB N\"); `kolt2ctl list` shows them.\n";
}

}  // namespace kolt2::ctl_os
