// The Linux back-end of connection_forms.h: device paths under /dev, a relative path taken from
// the current directory, and the device system's short names ("ttyS0").
#include <filesystem>

#include "connections/system_devices.h"
#include "ctl/errors.h"
#include "ctl/os/connection_forms.h"

namespace kolt2::ctl_os {

namespace {

constexpr std::string_view kDirectUsbPrefix = "/dev/usb/lp";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// At least one digit must follow the prefix, and nothing else: "/dev/usb/lp12" matches, while
// "/dev/usb/lp" and "/dev/usb/lp0x" do not and are taken as serial ports.
bool IsDirectUsbForm(std::string_view text) {
  return text.starts_with(kDirectUsbPrefix) && AllDigits(text.substr(kDirectUsbPrefix.size()));
}

std::string SerialPortName(std::string_view text) {
  // A slash that is not at the start marks a relative path: "./port" typed in /tmp becomes
  // "/tmp/port". A bare "ttyS0" has no slash and goes to the device system with the absolute
  // paths.
  if (text.find('/') != std::string_view::npos && !text.starts_with('/')) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::string(text), ec);
    if (ec) throw ctl::UsageError("'" + std::string(text) + "': " + ec.message());
    return absolute.lexically_normal().string();
  }
  return MakeSystemDevices()->SerialDeviceName(text);
}

bool SameDeviceName(std::string_view listed, std::string_view typed) {
  // Linux paths are case-sensitive, so the comparison is exact; another spelling of the same node
  // does not match.
  return listed == typed;
}

std::string_view ConnectionFormsHelp() {
  return "CONNECTION is a serial port (/dev/ttyUSB0, ttyS0, or a link to one), a USB "
         "printer-class\n"
         "node (/dev/usb/lp0), or the maker's USB interface (\"ORV USB\" or \"ORV USB N\"); "
         "`kolt2ctl\n"
         "list` shows them.\n";
}

}  // namespace kolt2::ctl_os
