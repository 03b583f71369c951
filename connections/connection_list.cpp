#include "connections/connection_list.h"

#include <charconv>
#include <memory>
#include <thread>

#include "connections/printer_transport.h"
#include "connections/vendor_access.h"
#include "exchange/commands.h"
#include "exchange/reply.h"

namespace kolt2 {

namespace {

// The connection's own transport, when the exchange holds a direct USB connection to the device
// at path; the exchange then drops its outstanding query, so no reader uses the transport while
// the probe does.
PrinterTransport* ConnectedPrinter(CommandExchange* exchange, const os::DeviceSystem& devices,
                                   const std::string& path) {
  if (exchange == nullptr) return nullptr;
  const auto* held = dynamic_cast<const PrinterTransport*>(&exchange->Attached());
  if (held == nullptr || !devices.IsSameDevice(held->ReadHandle(), held->Name(), path))
    return nullptr;
  return dynamic_cast<PrinterTransport*>(exchange->IdleTransport());
}

}  // namespace

void SleepPause(std::chrono::milliseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

DeviceHandles OpenReadWrite(const CUsbIF& usbIf, std::int32_t index) {
  DeviceHandles h;
  h.read = usbIf.OpenDevice(index);
  h.write = h.read.handle
                ? usbIf.Devices().SecondHandle(h.read.handle, std::string(usbIf.Path(index)))
                : usbIf.OpenDevice(index);
  return h;
}

std::vector<ConnectionEntry> ProbeDirectUsbDevices(const ConnectionSources& sources,
                                                   const ProbeFaultReport& report,
                                                   const ProbeTiming& timing, const Pause& pause) {
  std::vector<ConnectionEntry> entries;
  CUsbIF& usbIf = sources.usbIf;
  const std::int32_t count = usbIf.FindDevices();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string path(usbIf.Path(i));
    PrinterTransport* printer = ConnectedPrinter(sources.exchange, usbIf.Devices(), path);
    // Closed when this device's probe ends, whatever happens to it.
    std::unique_ptr<PrinterTransport> own;
    if (printer == nullptr) {
      DeviceHandles h = OpenReadWrite(usbIf, i);
      const auto describe = [&](DeviceError error) {
        return usbIf.Devices().DescribeOpenError(error, path, os::NodeKind::UsbPrinter);
      };
      if (!h.read.handle && report) report({kErrorReadHandle, describe(h.read.error)});
      if (!h.write.handle) {
        if (report) report({kErrorWriteHandle, describe(h.write.error)});
        continue;
      }
      own = std::make_unique<PrinterTransport>(std::move(h.read.handle), std::move(h.write.handle),
                                               path, timing.writeBound);
      printer = own.get();
    }
    // A device that does not take the query simply gives no reply.
    (void)printer->WriteWithin(
        std::span(reinterpret_cast<const std::uint8_t*>(kProbeIdentityQuery.data()),
                  kProbeIdentityQuery.size()),
        timing.writeBound);
    pause(timing.replyPause);
    const std::string reply = printer->ReadOnce(timing.readBound);
    entries.push_back({std::string(ProbeModelName(reply)), ConnectionKind::DirectUsb, i});
  }
  return entries;
}

std::vector<ConnectionEntry> SerialPortEntries(const os::DeviceSystem& devices) {
  std::vector<ConnectionEntry> entries;
  for (std::string& port : devices.SerialPorts())
    entries.push_back({std::move(port), ConnectionKind::SerialPort, -1});
  return entries;
}

std::vector<ConnectionEntry> VendorUsbEntries(VendorUsb& vendor) {
  std::vector<ConnectionEntry> entries;
  const VendorUsbAccess* access = AccessReportsOf(vendor);
  for (std::int32_t i = 0; i < kVendorEntryCount; ++i) {
    const std::int32_t handle = vendor.VendorUsbOpen(i);
    // A cutter the system keeps us from is listed all the same: choosing it and pressing
    // "Connect" is how the user learns why it does not answer and what to do.
    const bool refused = handle == -1 && access != nullptr && [&] {
      const auto refusal = access->OpenRefusal(i);
      return refusal && refusal->error == DeviceError::PermissionDenied;
    }();
    if (handle == -1 && !refused) continue;
    entries.push_back(
        {std::string(kVendorEntryPrefix) + std::to_string(i), ConnectionKind::VendorUsb, i});
    if (handle != -1) vendor.VendorUsbClose(handle);
  }
  return entries;
}

std::vector<ConnectionEntry> RefreshConnectionList(const ConnectionSources& sources,
                                                   const ProbeFaultReport& report,
                                                   const ProbeTiming& timing, const Pause& pause) {
  std::vector<ConnectionEntry> entries = ProbeDirectUsbDevices(sources, report, timing, pause);
  const std::vector<ConnectionEntry> serial = SerialPortEntries(sources.usbIf.Devices());
  entries.insert(entries.end(), serial.begin(), serial.end());
  const std::vector<ConnectionEntry> vendor = VendorUsbEntries(sources.vendor);
  entries.insert(entries.end(), vendor.begin(), vendor.end());
  return entries;
}

ConnectionKind SelectConnectionKind(ConnectionKind current, const ConnectionChoice& choice,
                                    std::span<const ConnectionEntry> entries,
                                    const os::DeviceSystem& devices) {
  // An entry keeps the kind it was listed with, whatever its text: a serial port the system
  // registered under a name without "COM" (a virtual port pair, some USB adapters) included.
  const std::int32_t selected = choice.selectedIndex;
  if (selected >= 0 && static_cast<std::size_t>(selected) < entries.size())
    return entries[static_cast<std::size_t>(selected)].kind;
  const std::string_view text = choice.text;
  if (text.find("COM") != std::string_view::npos || devices.IsSerialDevicePath(text))
    return ConnectionKind::SerialPort;
  if (text.find(kVendorEntryPrefix) != std::string_view::npos) return ConnectionKind::VendorUsb;
  return current;
}

std::int32_t VendorIndexFromText(std::string_view text) {
  const std::size_t at = text.find(kVendorEntryPrefix);
  if (at == std::string_view::npos) return 0;
  const std::string_view rest = text.substr(at + kVendorEntryPrefix.size());
  std::int32_t index = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  if (ec != std::errc() || end == rest.data() || index < 0) return 0;
  return index;
}

}  // namespace kolt2
