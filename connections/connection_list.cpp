#include "connections/connection_list.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <thread>

#include "common/eintr.h"
#include "connections/serial_ports.h"
#include "connections/vendor_access.h"
#include "exchange/commands.h"
#include "exchange/reply.h"

namespace kolt2 {

namespace {

using Clock = std::chrono::steady_clock;

// The identity reply is one short line; a device that sends more is cut here.
constexpr std::size_t kProbeReadSize = 256;

int PollMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 60'000));
}

// Waits until fd is ready for events or the deadline passes. EINTR shortens nothing.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, PollMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & events) != 0;
  }
}

// Writes all bytes unless the device stops taking them before the bound. The result is not
// needed: a device that did not take the query simply gives no reply.
void WriteBounded(int fd, std::string_view bytes, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitReady(fd, POLLOUT, deadline)) return;
    const ssize_t n =
        RetryOnEintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// One read of at most kProbeReadSize bytes, once something arrived or the bound passed. A failed
// read, or none within the bound, gives the empty text.
std::string ReadOnce(int fd, std::chrono::milliseconds bound) {
  if (fd < 0) return {};
  if (!WaitReady(fd, POLLIN, Clock::now() + bound)) return {};
  std::array<char, kProbeReadSize> buffer{};
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The handles to probe device index with: the connection's own when the exchange holds the
// device, otherwise freshly opened ones.
DeviceHandles ProbeHandles(const ConnectionSources& sources, std::int32_t index, bool& abandoned) {
  const os::DeviceTree& tree = sources.usbIf.Tree();
  CommandExchange* exchange = sources.exchange;
  if (exchange != nullptr) {
    const int held = exchange->UsbReadHandle();
    if (tree.IsSameDevice(held, std::string(sources.usbIf.Path(index)))) {
      if (!abandoned) {
        // The reader must not be inside a read on the handle while the probe uses it.
        exchange->AbandonOutstanding();
        abandoned = true;
      }
      DeviceHandles h;
      h.read = tree.Duplicate(held);
      h.write = tree.Duplicate(held);
      return h;
    }
  }
  return OpenReadWrite(sources.usbIf, index);
}

}  // namespace

void SleepPause(std::chrono::milliseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

DeviceHandles OpenReadWrite(const CUsbIF& usbIf, std::int32_t index) {
  DeviceHandles h;
  h.read = usbIf.OpenDevice(index);
  h.write = h.read.fd ? usbIf.Tree().Duplicate(h.read.fd.get()) : usbIf.OpenDevice(index);
  return h;
}

std::vector<ConnectionEntry> ProbeDirectUsbDevices(const ConnectionSources& sources,
                                                   const ProbeFaultReport& report,
                                                   const ProbeTiming& timing, const Pause& pause) {
  std::vector<ConnectionEntry> entries;
  CUsbIF& usbIf = sources.usbIf;
  const std::int32_t count = usbIf.FindDevices();
  bool abandoned = false;
  for (std::int32_t i = 0; i < count; ++i) {
    // Closed when this device's probe ends, whatever happens to it.
    const DeviceHandles h = ProbeHandles(sources, i, abandoned);
    const std::string path(usbIf.Path(i));
    const auto describe = [&](os::DeviceError error) {
      return usbIf.Tree().DescribeOpenError(error, path, os::NodeKind::UsbPrinter);
    };
    if (!h.read.fd && report) report({kErrorReadHandle, describe(h.read.error)});
    if (!h.write.fd) {
      if (report) report({kErrorWriteHandle, describe(h.write.error)});
      continue;
    }
    WriteBounded(h.write.fd.get(), kProbeIdentityQuery, timing.writeBound);
    pause(timing.replyPause);
    const std::string reply = ReadOnce(h.read.fd.get(), timing.readBound);
    entries.push_back({std::string(ProbeModelName(reply)), ConnectionKind::DirectUsb, i});
  }
  return entries;
}

std::vector<ConnectionEntry> SerialPortEntries(const os::DeviceTree& tree) {
  std::vector<ConnectionEntry> entries;
  for (std::string& port : ListSerialPorts(tree))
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
      return refusal && refusal->error == os::DeviceError::PermissionDenied;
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
  const std::vector<ConnectionEntry> serial = SerialPortEntries(sources.usbIf.Tree());
  entries.insert(entries.end(), serial.begin(), serial.end());
  const std::vector<ConnectionEntry> vendor = VendorUsbEntries(sources.vendor);
  entries.insert(entries.end(), vendor.begin(), vendor.end());
  return entries;
}

ConnectionKind SelectConnectionKind(ConnectionKind current, const ConnectionChoice& choice,
                                    std::span<const ConnectionEntry> entries) {
  const std::int32_t selected = choice.selectedIndex;
  if (selected >= 0 && static_cast<std::size_t>(selected) < entries.size() &&
      entries[static_cast<std::size_t>(selected)].kind == ConnectionKind::DirectUsb)
    return ConnectionKind::DirectUsb;
  const std::string_view text = choice.text;
  if (text.find("COM") != std::string_view::npos || text.starts_with('/'))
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
