// The one place where the connections subsystem touches sysfs and device nodes.
//
// Everything is looked up below a root directory, "/" in the running tool. Tests point the root
// at a directory laid out like /sys and /dev (symbolic links included), so enumeration and
// opening run against fake devices through the same code the tool uses.
//
// Device paths handed in and out ("/dev/usb/lp0", "/dev/ttyUSB0") are the paths a user knows;
// the root is prepended only when a node is actually opened or stat'ed.
//
// Threads: a DeviceTree holds no mutable state; every member may be called from any thread. The
// tool calls it from the window thread only.
//
// Errors: nothing here throws for a missing or unreadable file. errno is mapped to DeviceError
// in one place (MapErrno). A failed open is told to the user with DescribeOpenError, which for a
// refused one names what would let the user in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_error.h"
#include "common/unique_fd.h"

namespace kolt2::os {

DeviceError MapErrno(int err);

// The kinds of device node the tool opens. They differ in what lets a refused user in: the
// shipped udev rule covers the two USB kinds, while serial ports are reached through the group
// that owns them.
enum class NodeKind {
  SerialPort,  // /dev/ttyS0, /dev/ttyUSB0, ...
  UsbPrinter,  // /dev/usb/lpN of the usblp driver
  UsbDevice,   // /dev/bus/usb/BBB/DDD, opened through libusb
};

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
std::string DescribeError(DeviceError error, std::string_view devicePath, NodeKind kind,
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

class DeviceTree {
 public:
  explicit DeviceTree(std::string root = "/");
  virtual ~DeviceTree() = default;
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::string& Root() const { return root_; }

  // The entries lpN of /sys/class/usbmisc, in ascending order of N. Other usbmisc drivers
  // (hiddev, iowarrior, ...) name their entries differently and are left out. nullopt when the
  // class directory cannot be read at all (no usbmisc driver loaded).
  std::optional<std::vector<UsbPrinterNode>> UsbPrinters() const;

  // The entries of /sys/class/tty that have a device link, in no particular order, each with
  // its driver and UART type. Reads sysfs only: no device node is opened, so listing neither
  // needs access to a port nor disturbs its modem lines or whoever holds it open.
  std::vector<TtyNode> TtysWithDevice() const;

  struct Opened {
    UniqueFd fd;  // invalid on failure
    DeviceError error = DeviceError::None;
  };
  // Opens a device node for reading and writing: non-blocking, close-on-exec, and never as a
  // controlling terminal.
  virtual Opened Open(const std::string& devicePath) const;

  // A second descriptor on the same open file (close-on-exec). usblp allows one open of a
  // device at a time, so a read and a write handle on one device share an open this way.
  Opened Duplicate(int fd) const;

  // True when fd refers to the device node at devicePath (same character device).
  bool IsSameDevice(int fd, const std::string& devicePath) const;

  // The owning group of the node at devicePath (links followed) and the installed udev rule, as
  // NodeAccess describes them. Looks at the file system only; opens nothing.
  NodeAccess AccessOf(const std::string& devicePath) const;

  // DescribeError for a node of this tree; the access facts are looked up only for
  // PermissionDenied.
  std::string DescribeOpenError(DeviceError error, const std::string& devicePath,
                                NodeKind kind) const;

 protected:
  std::string Resolve(std::string_view path) const;

 private:
  std::string root_;
};

}  // namespace kolt2::os
