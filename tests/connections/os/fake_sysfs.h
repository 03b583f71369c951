// A fake sysfs and /dev for the tests of the Linux device system (SysfsDevices): a temporary
// directory laid out like /sys and /dev that the implementation is pointed at.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/fake_device_node.h"

namespace kolt2::test {

// A directory tree that SysfsDevices is pointed at.
class FakeRoot {
 public:
  FakeRoot();
  ~FakeRoot();
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::string& Path() const { return root_; }

  // /sys/class/usbmisc/<name> whose interface belongs to a USB device with these attributes,
  // laid out as sysfs does: <usb device>/<interface>/usbmisc/<name>, device -> <interface>.
  void AddUsbmisc(std::string_view name, std::string_view idVendor, std::string_view idProduct,
                  std::string_view devpath);
  void RemoveUsbmisc(std::string_view name);
  void RemoveUsbmiscClass();
  // A device node (e.g. "/dev/usb/lp0") as a link to target (e.g. a pty slave).
  void LinkNode(std::string_view devicePath, const std::string& target);
  // A regular file at a path below the root.
  void MakeFile(std::string_view path);
  // /sys/class/tty/<name>; with a driver name it has a device bound to that driver, without one
  // it is a virtual tty. A type (serial_core's UART type, "0" for PORT_UNKNOWN) is written to
  // its "type" attribute; without one the tty has none, as ttys outside serial_core have.
  void AddTty(std::string_view name, std::string_view driver, std::string_view type = {});

 private:
  std::filesystem::path At(std::string_view path) const;
  std::string root_;
  int nextBus_ = 1;
};

// True when fd is open on the device at path (same character device).
bool RefersTo(int fd, const std::string& path);

}  // namespace kolt2::test
