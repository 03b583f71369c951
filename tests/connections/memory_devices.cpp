/*
 * Answers the device-system calls from a list of printers that the test fills in. Open,
 * SecondHandle and IsSameDevice all look the path up with Find and then leave the real handle work
 * to the node behind it. Failures come back as an error in Opened, which DescribeOpenError can
 * turn into a fixed text.
 */
#include "tests/connections/memory_devices.h"

namespace kolt2::test {

namespace {

const char* ReasonName(DeviceError error) {
  switch (error) {
    case DeviceError::None:
      return "None";
    case DeviceError::NotFound:
      return "NotFound";
    case DeviceError::PermissionDenied:
      return "PermissionDenied";
    case DeviceError::Busy:
      return "Busy";
    case DeviceError::NotSerialPort:
      return "NotSerialPort";
    case DeviceError::Other:
      return "Other";
  }
  // Reached only by a value outside the enumerators; having no default lets the compiler warn when
  // a new one lacks a case.
  return "?";
}

const char* KindName(os::NodeKind kind) {
  switch (kind) {
    case os::NodeKind::SerialPort:
      return "SerialPort";
    case os::NodeKind::UsbPrinter:
      return "UsbPrinter";
    case os::NodeKind::UsbDevice:
      return "UsbDevice";
  }
  return "?";
}

}  // namespace

MemoryDevices::Printer& MemoryDevices::AddPrinter(const std::string& path, FakeDeviceNode* node,
                                                  std::uint8_t port) {
  if (!printers) printers.emplace();
  // The reference points into a vector, so a later AddPrinter may invalidate it; set fields
  // through it before adding another.
  return printers->emplace_back(Printer{{path, "7c2a", "0001", port}, node});
}

std::string MemoryDevices::Describe(DeviceError error, const std::string& path, os::NodeKind kind) {
  if (error == DeviceError::None) return {};
  return path + ": " + ReasonName(error) + " (" + KindName(kind) + ")";
}

std::optional<std::vector<os::PrinterInterface>> MemoryDevices::PrinterInterfaces() const {
  // No printer class at all is nullopt, which differs from a class with no devices, an empty list.
  if (!printers) return std::nullopt;
  std::vector<os::PrinterInterface> interfaces;
  for (const Printer& printer : *printers) interfaces.push_back(printer.info);
  return interfaces;
}

bool MemoryDevices::IsSerialDevicePath(std::string_view text) const {
  return text.starts_with('/') || text.starts_with('\\');
}

const MemoryDevices::Printer* MemoryDevices::Find(const std::string& path) const {
  if (!printers) return nullptr;
  for (const Printer& printer : *printers)
    if (printer.info.path == path) return &printer;
  return nullptr;
}

MemoryDevices::Opened MemoryDevices::Open(const std::string& path, std::string_view suffix) const {
  // Logged before any check, so refused and failed opens appear in Opens too.
  opens_.push_back(suffix.empty() ? path : path + " + " + std::string(suffix));
  Opened opened;
  // A scripted refusal comes first, so it applies even to a path that has no printer.
  const auto refusal = refused.find(path);
  if (refusal != refused.end()) {
    opened.error = refusal->second;
    return opened;
  }
  const Printer* printer = Find(path);
  // Nothing lies below a device here.
  if (printer == nullptr || printer->node == nullptr || !suffix.empty()) {
    opened.error = DeviceError::NotFound;
    return opened;
  }
  // Checked only after the node is known to exist; a missing device is NotFound, not Busy.
  if (singleOpen && printer->node->OpenCount() > 0) {
    opened.error = DeviceError::Busy;
    return opened;
  }
  opened.handle = printer->node->Open();
  if (!opened.handle) opened.error = DeviceError::Other;
  return opened;
}

MemoryDevices::Opened MemoryDevices::SecondHandle(const DeviceHandle& first,
                                                  const std::string& path) const {
  Opened opened;
  const Printer* printer = Find(path);
  // The first handle must be open on the very node at this path. singleOpen is not consulted,
  // since this duplicates a handle already held.
  if (!first || printer == nullptr || printer->node == nullptr || !printer->node->Holds(first)) {
    opened.error = DeviceError::NotFound;
    return opened;
  }
  opened.handle = printer->node->Duplicate(first);
  if (!opened.handle) opened.error = DeviceError::Other;
  return opened;
}

bool MemoryDevices::IsSameDevice(const DeviceHandle& held, const std::string& /*heldPath*/,
                                 const std::string& path) const {
  // Compares by node rather than by path text, so two paths added with one node count as the same
  // device.
  const Printer* printer = Find(path);
  return printer != nullptr && printer->node != nullptr && printer->node->Holds(held);
}

Message MemoryDevices::DescribeOpenError(DeviceError error, const std::string& path,
                                         os::NodeKind kind) const {
  return Describe(error, path, kind);
}

}  // namespace kolt2::test
