// The seam between the connections subsystem and the operating system's devices: which USB
// printer-class interfaces and serial ports there are, opening a printer-class device, and what to
// tell a user whose device did not open. One implementation per system: SysfsDevices
// (sysfs_devices.h) on Linux, SetupDiDevices (setupdi_devices.h) on Windows; tests use an
// in-memory one. The system's own is made in one place,
// MakeSystemDevices (connections/system_devices.h).
//
// Paths handed in and out are the names a user knows on that system ("/dev/usb/lp0",
// "/dev/ttyUSB0" on Linux); nothing else is made of them outside the implementation.
//
// Threads: an implementation holds no mutable state that a caller can see change; every member
// may be called from any thread. The tool calls it from the window thread only.
//
// Errors: nothing here throws for a device that is missing, unreadable or refused. The system's
// own error code is mapped to a DeviceError in one place inside each implementation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_error.h"
#include "common/message.h"
#include "common/native_handle.h"

namespace kolt2::os {

// The kinds of device the tool opens. They differ in what lets a refused user in.
enum class NodeKind {
  SerialPort,  // a serial port
  UsbPrinter,  // a USB printer-class interface
  UsbDevice,   // a USB device the vendor library opens
};

// One USB printer-class interface.
struct PrinterInterface {
  std::string path;  // what Open takes; also how the device is named to the user
  // The USB vendor and product id as the system reports them, in lower-case hexadecimal; empty
  // when it could not be told (then the device is no cutter of the maker's, as far as we know).
  std::string vendorId;
  std::string productId;
  // The number of the hub port the device is plugged into, when the system tells it.
  std::optional<std::uint8_t> portNumber;

  bool operator==(const PrinterInterface&) const = default;
};

class DeviceSystem {
 public:
  struct Opened {
    DeviceHandle handle;  // invalid on failure
    DeviceError error = DeviceError::None;
  };

  virtual ~DeviceSystem() = default;

  // The printer-class interfaces present now, in the system's own order. nullopt when the class
  // cannot be looked at at all (no printer-class driver).
  virtual std::optional<std::vector<PrinterInterface>> PrinterInterfaces() const = 0;

  // The serial ports a user can pick, as the connection list shows them, in the order to show
  // them. Opens nothing, so a port is listed whoever holds it and whether or not the user may
  // open it.
  virtual std::vector<std::string> SerialPorts() const = 0;

  // The device a serial port entry or a typed name opens ("ttyUSB0" -> "/dev/ttyUSB0" on Linux;
  // a path is kept as it is).
  virtual std::string SerialDeviceName(std::string_view text) const = 0;

  // True when a typed text names a serial device by its path, whatever it is called (on Linux a
  // text that starts with "/"). The connection list takes such a text for a serial port.
  virtual bool IsSerialDevicePath(std::string_view text) const = 0;

  // Opens the printer-class device at path for reading and writing, so that no read or write
  // through the handle blocks for ever (see connections/os/printer_port.h). A non-empty suffix
  // names something below the device, joined as the system joins paths.
  virtual Opened Open(const std::string& path, std::string_view suffix = {}) const = 0;

  // A second handle on the device `first` is open on (opened on `path`), for the other direction
  // of one connection. Some drivers allow one open of a device at a time, so the second handle
  // must not be a second open there.
  virtual Opened SecondHandle(const DeviceHandle& first, const std::string& path) const = 0;

  // True when `held`, opened on heldPath, is open on the very device that is at `path` now (not
  // merely a device that took over its name after the first was unplugged).
  virtual bool IsSameDevice(const DeviceHandle& held, const std::string& heldPath,
                            const std::string& path) const = 0;

  // One line a user can act on, naming the device and why it did not open; for a refusal it says
  // what would let the user in. Empty for DeviceError::None. May look at the system (who owns the
  // device, what is installed); opens nothing.
  virtual Message DescribeOpenError(DeviceError error, const std::string& path,
                                    NodeKind kind) const = 0;
};

}  // namespace kolt2::os
