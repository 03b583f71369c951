// An in-memory device system for the tests of the connection list, the printer-class enumerator
// and the opening of connections, on any operating system. What is there, what is refused and
// how the serial names read are set by the test; the printer-class devices are FakeDeviceNodes,
// so what is opened is a real handle that the printer port reads and writes.
//
// Configure it before the code under test runs, or between its calls; it is not synchronised.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connections/os/device_system.h"
#include "tests/support/fake_device_node.h"

namespace kolt2::test {

class MemoryDevices final : public os::DeviceSystem {
 public:
  struct Printer {
    os::PrinterInterface info;
    // The device behind the interface; null: it cannot be opened (gone between the listing and
    // the open), which Open reports as NotFound.
    FakeDeviceNode* node = nullptr;
  };

  // The printer-class interfaces, in order; nullopt when the system offers no printer class.
  std::optional<std::vector<Printer>> printers = std::vector<Printer>{};
  std::vector<std::string> serialPorts;
  // Open of these paths fails with the error given, before the device is reached.
  std::map<std::string, DeviceError> refused;
  // One open of a device at a time, as some drivers allow: Open fails with Busy while a handle of
  // this process is open on the device.
  bool singleOpen = false;

  // Adds an interface of the maker's vendor id at path, with product id "0001" and the port
  // given, on node.
  Printer& AddPrinter(const std::string& path, FakeDeviceNode* node, std::uint8_t port = 1);

  // Every Open asked for, in order, as "path" or "path + suffix".
  const std::vector<std::string>& Opens() const { return opens_; }

  // How the fake names a failed open: "<path>: <reason> (<kind>)", e.g.
  // "/dev/usb/lp0: PermissionDenied (UsbPrinter)".
  static std::string Describe(DeviceError error, const std::string& path, os::NodeKind kind);

  std::optional<std::vector<os::PrinterInterface>> PrinterInterfaces() const override;
  std::vector<std::string> SerialPorts() const override { return serialPorts; }
  // The text as it is: the tests name serial devices by the paths they open.
  std::string SerialDeviceName(std::string_view text) const override { return std::string(text); }
  // A text that starts with "/" or "\": a path on either system.
  bool IsSerialDevicePath(std::string_view text) const override;
  Opened Open(const std::string& path, std::string_view suffix = {}) const override;
  Opened SecondHandle(const DeviceHandle& first, const std::string& path) const override;
  bool IsSameDevice(const DeviceHandle& held, const std::string& heldPath,
                    const std::string& path) const override;
  // Describe's text, as a text from outside: the same in every language.
  Message DescribeOpenError(DeviceError error, const std::string& path,
                            os::NodeKind kind) const override;

 private:
  const Printer* Find(const std::string& path) const;

  mutable std::vector<std::string> opens_;
};

}  // namespace kolt2::test
