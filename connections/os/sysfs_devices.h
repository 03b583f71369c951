// The Linux implementation of the device seam (device_system.h): sysfs for what is there, /dev
// for opening it, the Unix groups and the shipped udev rule for what lets a refused user in.
//
// Everything is looked up below a root directory, "/" in the running tool. Tests point the root
// at a directory laid out like /sys and /dev (symbolic links included), so enumeration and
// opening run against fake devices through the same code the tool uses.
//
// Device paths handed in and out ("/dev/usb/lp0", "/dev/ttyUSB0") are the paths a user knows;
// the root is prepended only when a node is actually opened or stat'ed.
//
// Errors: errno is mapped to DeviceError in one place (MapErrno).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_error.h"
#include "connections/os/device_system.h"

namespace kolt2::os {

DeviceError MapErrno(int err);

// Where the shipped udev rule is installed, and the directories udev reads rules from (the same
// file name in any of them counts as installed).
inline constexpr std::string_view kUdevRuleFile = "70-kolt2.rules";
inline constexpr std::string_view kUdevRulePath = "/usr/lib/udev/rules.d/70-kolt2.rules";
inline constexpr std::string_view kUdevRuleDirectories[] = {
    "/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
    "/usr/local/lib/udev/rules.d", "/lib/udev/rules.d"};

// What decides the remedy for a refused open.
struct NodeAccess {
  // The group that owns the node; empty when it is root's, has no name, or the node cannot be
  // stat'ed. Joining root's group is no remedy to offer anyone.
  std::string group;
  // The installed udev rule, empty when none is installed.
  std::string udevRule;

  bool operator==(const NodeAccess&) const = default;
};

// One line a user can act on, naming the device and why it did not open. For PermissionDenied it
// adds the remedy: for the USB kinds the udev rule (to install, or to let take effect by plugging
// the cutter in again) and the owning group as an alternative; for serial ports the owning group.
// Empty for DeviceError::None.
Message DescribeError(DeviceError error, std::string_view devicePath, NodeKind kind,
                      const NodeAccess& access);

// One printer-class interface presented by the usblp driver, /sys/class/usbmisc/lpN.
struct UsbPrinterNode {
  unsigned number = 0;     // N of lpN
  std::string devicePath;  // "/dev/usb/lpN"
  // Of the USB device the interface belongs to, trimmed of the trailing newline; empty when the
  // attribute could not be read.
  std::string idVendor;
  std::string idProduct;
  std::string devpath;  // e.g. "1.4.2": hub ports from the root hub down to the device
};

// The UART type that serial_core reports for a port in /sys/class/tty/<name>/type.
enum class SerialPortType {
  Uart,         // a number other than 0: a UART was found behind the port
  Unknown,      // 0, PORT_UNKNOWN: no UART found (the 8250 driver reserves such ports)
  NotReported,  // no readable number: not a serial_core port (USB adapters, modems), or the
                // attribute could not be read
};

// A tty that is backed by a device (virtual consoles, ptys and the like have none).
struct TtyNode {
  std::string name;        // "ttyUSB0"
  std::string devicePath;  // "/dev/ttyUSB0"
  std::string driver;  // driver bound to the device, e.g. "serial8250", "ftdi_sio"; may be empty
  SerialPortType type = SerialPortType::NotReported;
};

class SysfsDevices : public DeviceSystem {
 public:
  explicit SysfsDevices(std::string root = "/");

  const std::string& Root() const { return root_; }

  // ---- DeviceSystem ----

  // The usblp interfaces (UsbPrinters), their ids and the last hub port of their devpath.
  std::optional<std::vector<PrinterInterface>> PrinterInterfaces() const override;
  // The ttys that have a device (TtysWithDevice), in natural order (ttyS2 before ttyS10). Left
  // out: serial_core ports whose UART type sysfs reports as unknown. The 8250 driver reserves a
  // fixed number of ports whether or not a UART sits behind them, and serial_core lets no I/O
  // through a port of unknown type, whichever driver added it.
  std::vector<std::string> SerialPorts() const override;
  // The text itself when it is a path (starts with "/"), otherwise the text under /dev/.
  std::string SerialDeviceName(std::string_view text) const override;
  bool IsSerialDevicePath(std::string_view text) const override;
  // Non-blocking, close-on-exec, and never as a controlling terminal. A suffix is appended after
  // a "/".
  Opened Open(const std::string& path, std::string_view suffix = {}) const override;
  // A duplicate descriptor on the same open file (close-on-exec): usblp allows one open of a
  // device at a time.
  Opened SecondHandle(const DeviceHandle& first, const std::string& path) const override;
  // The same character device (st_rdev), whatever name either was opened by.
  bool IsSameDevice(const DeviceHandle& held, const std::string& heldPath,
                    const std::string& path) const override;
  // DescribeError, with the access facts looked up only for PermissionDenied.
  Message DescribeOpenError(DeviceError error, const std::string& path,
                            NodeKind kind) const override;

  // ---- sysfs as it is ----

  // The entries lpN of /sys/class/usbmisc, in ascending order of N. Other usbmisc drivers
  // (hiddev, iowarrior, ...) name their entries differently and are left out. nullopt when the
  // class directory cannot be read at all (no usbmisc driver loaded).
  std::optional<std::vector<UsbPrinterNode>> UsbPrinters() const;

  // The entries of /sys/class/tty that have a device link, in no particular order, each with
  // its driver and UART type. Reads sysfs only: no device node is opened, so listing neither
  // needs access to a port nor disturbs its modem lines or whoever holds it open.
  std::vector<TtyNode> TtysWithDevice() const;

  // The owning group of the node at devicePath (links followed) and the installed udev rule, as
  // NodeAccess describes them. Looks at the file system only; opens nothing.
  NodeAccess AccessOf(const std::string& devicePath) const;

 private:
  std::string Resolve(std::string_view path) const;

  std::string root_;
};

// The hub port the device is plugged into, from its sysfs devpath ("1.4.2": hub ports from the
// root hub down); the low byte of the last number. nullopt when devpath is not such a list.
std::optional<std::uint8_t> PortFromDevpath(std::string_view devpath);

// Orders texts so that runs of digits compare by their value: ttyS2 before ttyS10.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace kolt2::os
