#include "connections/open_connection.h"

#include <optional>

#include "connections/printer_transport.h"
#include "connections/serial_transport.h"
#include "connections/vendor_access.h"
#include "connections/vendor_transport.h"
#include "serial/comm.h"

namespace kolt2 {

namespace {

// The CUsbIF index of the selected entry, when it is a direct USB device the enumerator knows.
std::optional<std::int32_t> ChosenDirectDevice(const ConnectionChoice& choice,
                                               std::span<const ConnectionEntry> entries,
                                               const CUsbIF& usbIf) {
  const std::int32_t selected = choice.selectedIndex;
  if (selected < 0 || static_cast<std::size_t>(selected) >= entries.size()) return std::nullopt;
  const ConnectionEntry& entry = entries[static_cast<std::size_t>(selected)];
  if (entry.kind != ConnectionKind::DirectUsb) return std::nullopt;
  if (entry.deviceIndex < 0 || entry.deviceIndex >= usbIf.DeviceCount ||
      entry.deviceIndex >= CUsbIF::kTableSize)
    return std::nullopt;
  return entry.deviceIndex;
}

OpenedConnection OpenSerial(const ConnectionParts& parts, const ConnectionChoice& choice,
                            const OpenTiming& timing, const Pause& pause) {
  OpenedConnection opened;
  const std::string path = parts.usbIf.Devices().SerialDeviceName(choice.text);
  parts.serial.SetDeviceName(path);
  parts.serial.Open();
  // Over the port whether it opened or not: writes to a closed port are dropped after their pause.
  opened.transport = std::make_unique<SerialTransport>(parts.serial, timing.serialWritePause);
  if (!ModemLinesActive(parts.serial)) {
    parts.serial.Close();
    opened.outcome = OpenOutcome::NoLiveModemLine;
    // Worth a line of its own only when the user can do something about it; a name with no port
    // behind it is already said by the message.
    const DeviceError error = parts.serial.LastOpenError().reason;
    if (error == DeviceError::PermissionDenied || error == DeviceError::Busy)
      opened.detail =
          parts.usbIf.Devices().DescribeOpenError(error, path, os::NodeKind::SerialPort);
    return opened;
  }
  pause(timing.serialSettle);
  return opened;
}

OpenedConnection OpenVendor(const ConnectionParts& parts, const ConnectionChoice& choice) {
  OpenedConnection opened;
  const std::int32_t index = VendorIndexFromText(choice.text);
  const std::int32_t handle = parts.vendor.VendorUsbOpen(index);
  if (VendorUsbAccess* access = AccessReportsOf(parts.vendor)) {
    // A library that is not there finds no device either; the user is told which it is.
    if (handle == -1) {
      if (std::optional<Message> why = access->Unavailable()) {
        opened.outcome = OpenOutcome::DeviceNotOpened;
        opened.detail = std::move(*why);
        return opened;
      }
    }
    // Claimed now rather than on the first query, so that a device another program holds, or one
    // the system refuses, is reported here instead of as a machine that never answers.
    const std::optional<VendorRefusal> refusal =
        handle == -1 ? access->OpenRefusal(index) : access->Claim(handle);
    if (refusal) {
      if (handle != -1) parts.vendor.VendorUsbClose(handle);
      opened.outcome = OpenOutcome::DeviceNotOpened;
      opened.detail = parts.usbIf.Devices().DescribeOpenError(refusal->error, refusal->devicePath,
                                                              os::NodeKind::UsbDevice);
      return opened;
    }
  }
  opened.transport = std::make_unique<VendorTransport>(
      parts.vendor, handle, std::string(kVendorEntryPrefix) + std::to_string(index));
  return opened;
}

OpenedConnection OpenDirect(const ConnectionParts& parts, const ConnectionChoice& choice,
                            std::span<const ConnectionEntry> entries, const OpenTiming& timing) {
  OpenedConnection opened;
  const auto device = ChosenDirectDevice(choice, entries, parts.usbIf);
  if (!device) {
    opened.outcome = OpenOutcome::NoDeviceChosen;
    return opened;
  }
  const std::string path(parts.usbIf.Path(*device));
  DeviceHandles h = OpenReadWrite(parts.usbIf, *device);
  if (!h.read.handle || !h.write.handle) {
    // Queries on a handle that did not open would only end in the no-reply error, after a wait;
    // the reason is known now.
    const DeviceError error = h.read.handle ? h.write.error : h.read.error;
    opened.outcome = OpenOutcome::DeviceNotOpened;
    opened.detail = parts.usbIf.Devices().DescribeOpenError(error, path, os::NodeKind::UsbPrinter);
    return opened;
  }
  opened.transport = std::make_unique<PrinterTransport>(
      std::move(h.read.handle), std::move(h.write.handle), path, timing.usbWriteBound);
  return opened;
}

}  // namespace

bool ModemLinesActive(TThreadComm& serial) {
  // All four are asked, even once one is known to be on.
  bool active = false;
  for (const int line : {2, 1, 3, 4}) active = serial.GetModemState(line) || active;
  return active;
}

OpenedConnection OpenConnection(const ConnectionParts& parts, ConnectionKind kind,
                                const ConnectionChoice& choice,
                                std::span<const ConnectionEntry> entries, const OpenTiming& timing,
                                const Pause& pause) {
  // A reply still awaited belongs to the connection being replaced and must not be read as the
  // answer to the queries that follow.
  parts.exchange.AbandonOutstanding();
  if (parts.serial.Enabled()) {
    parts.serial.Close();
    pause(timing.serialSettle);
  }
  switch (kind) {
    case ConnectionKind::SerialPort:
      return OpenSerial(parts, choice, timing, pause);
    case ConnectionKind::VendorUsb:
      return OpenVendor(parts, choice);
    case ConnectionKind::DirectUsb:
      // A driver that allows one open at a time refuses a second open of a device we still hold.
      parts.exchange.Attach(nullptr);
      return OpenDirect(parts, choice, entries, timing);
  }
  return {OpenOutcome::NoDeviceChosen, nullptr, {}};
}

}  // namespace kolt2
