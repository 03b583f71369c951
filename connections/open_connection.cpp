#include "connections/open_connection.h"

#include <optional>

#include "connections/vendor_access.h"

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

}  // namespace

bool ModemLinesActive(SerialLine& serial) {
  // All four are asked, even once one is known to be on.
  bool active = false;
  for (const int line : {2, 1, 3, 4}) active = serial.GetModemState(line) || active;
  return active;
}

std::string SerialDeviceName(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  return "/dev/" + std::string(text);
}

OpenOutcome OpenConnection(const ConnectionParts& parts, const ConnectionChoice& choice,
                           std::span<const ConnectionEntry> entries, const OpenTiming& timing,
                           const Pause& pause, std::string* detail) {
  const os::DeviceTree& tree = parts.usbIf.Tree();
  const auto tell = [&](os::DeviceError error, const std::string& path, os::NodeKind kind) {
    if (detail != nullptr) *detail = tree.DescribeOpenError(error, path, kind);
  };
  if (detail != nullptr) detail->clear();

  // Whatever is opened, a reply still awaited belongs to the connection being replaced and must
  // not be read as the answer to the queries that follow.
  parts.exchange.AbandonOutstanding();
  if (parts.serial.Enabled()) {
    parts.serial.Close();
    pause(timing.serialSettle);
  }

  switch (parts.exchange.GetConnectionKind()) {
    case ConnectionKind::SerialPort: {
      const std::string path = SerialDeviceName(choice.text);
      parts.serial.SetDeviceName(path);
      parts.serial.Open();
      if (!ModemLinesActive(parts.serial)) {
        parts.serial.Close();
        // Worth a line of its own only when the user can do something about it; a name with no
        // port behind it is already said by the message.
        const os::DeviceError error = os::MapErrno(parts.serial.LastOpenError());
        if (error == os::DeviceError::PermissionDenied || error == os::DeviceError::Busy)
          tell(error, path, os::NodeKind::SerialPort);
        return OpenOutcome::NoLiveModemLine;
      }
      pause(timing.serialSettle);
      return OpenOutcome::Opened;
    }

    case ConnectionKind::VendorUsb: {
      const std::int32_t index = VendorIndexFromText(choice.text);
      const std::int32_t handle = parts.vendor.VendorUsbOpen(index);
      if (VendorUsbAccess* access = AccessReportsOf(parts.vendor)) {
        // Claimed now rather than on the first query, so that a device another program holds,
        // or one the system refuses, is reported here instead of as a machine that never answers.
        const std::optional<VendorRefusal> refusal =
            handle == -1 ? access->OpenRefusal(index) : access->Claim(handle);
        if (refusal) {
          if (handle != -1) parts.vendor.VendorUsbClose(handle);
          parts.exchange.SetVendorUsbHandle(-1);
          tell(refusal->error, refusal->devicePath, os::NodeKind::UsbDevice);
          return OpenOutcome::DeviceNotOpened;
        }
      }
      parts.exchange.SetVendorUsbHandle(handle);
      return OpenOutcome::Opened;
    }

    case ConnectionKind::DirectUsb: {
      // Let go of the device we may hold before opening it again.
      parts.exchange.SetDirectUsbHandles(UniqueFd(), UniqueFd());
      const auto device = ChosenDirectDevice(choice, entries, parts.usbIf);
      if (!device) return OpenOutcome::NoDeviceChosen;
      DeviceHandles h = OpenReadWrite(parts.usbIf, *device);
      if (!h.read.fd || !h.write.fd) {
        // Queries on a handle that did not open would only end in the no-reply error, after a
        // wait; the reason is known now.
        const os::DeviceError error = h.read.fd ? h.write.error : h.read.error;
        tell(error, std::string(parts.usbIf.Path(*device)), os::NodeKind::UsbPrinter);
        return OpenOutcome::DeviceNotOpened;
      }
      parts.exchange.SetDirectUsbHandles(std::move(h.read.fd), std::move(h.write.fd));
      return OpenOutcome::Opened;
    }
  }
  return OpenOutcome::Opened;
}

}  // namespace kolt2
