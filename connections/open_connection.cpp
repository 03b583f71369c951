#include "connections/open_connection.h"

#include <optional>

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
                           const Pause& pause) {
  // Whatever is opened, a reply still awaited belongs to the connection being replaced and must
  // not be read as the answer to the queries that follow.
  parts.exchange.AbandonOutstanding();
  if (parts.serial.Enabled()) {
    parts.serial.Close();
    pause(timing.serialSettle);
  }

  switch (parts.exchange.GetConnectionKind()) {
    case ConnectionKind::SerialPort:
      parts.serial.SetDeviceName(SerialDeviceName(choice.text));
      parts.serial.Open();
      if (!ModemLinesActive(parts.serial)) {
        parts.serial.Close();
        return OpenOutcome::NoLiveModemLine;
      }
      pause(timing.serialSettle);
      return OpenOutcome::Opened;

    case ConnectionKind::VendorUsb:
      parts.exchange.SetVendorUsbHandle(
          parts.vendor.VendorUsbOpen(VendorIndexFromText(choice.text)));
      return OpenOutcome::Opened;

    case ConnectionKind::DirectUsb: {
      // Let go of the device we may hold before opening it again.
      parts.exchange.SetDirectUsbHandles(UniqueFd(), UniqueFd());
      const auto device = ChosenDirectDevice(choice, entries, parts.usbIf);
      if (!device) return OpenOutcome::NoDeviceChosen;
      DeviceHandles h = OpenReadWrite(parts.usbIf, *device);
      parts.exchange.SetDirectUsbHandles(std::move(h.read.fd), std::move(h.write.fd));
      return OpenOutcome::Opened;
    }
  }
  return OpenOutcome::Opened;
}

}  // namespace kolt2
