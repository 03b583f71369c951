// connection_list_bench [rounds]: how long rebuilding the connection list takes on this machine,
// as dropping the list down does it: the real device tree under "/", the real vendor USB library
// on libusb, no connection held. Meant for a machine without cutters attached, where the list
// holds only its serial ports; a direct USB device present adds its probe's fixed reply pause.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "connections/connection_list.h"
#include "connections/os/libusb_vendor_usb.h"
#include "connections/os/sysfs_devices.h"
#include "connections/usb_if.h"

namespace {

using Ms = std::chrono::duration<double, std::milli>;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  const kolt2::os::SysfsDevices tree("/");
  kolt2::CUsbIF usbIf(tree);
  kolt2::LibusbVendorUsb vendor;
  const kolt2::ConnectionSources sources{usbIf, vendor, nullptr};
  int faults = 0;
  const kolt2::ProbeFaultReport report = [&faults](const kolt2::ProbeFault& fault) {
    ++faults;
    std::fprintf(stderr, "probe: %.*s %s\n", static_cast<int>(fault.message.size()),
                 fault.message.data(), fault.detail.English().c_str());
  };

  std::vector<double> times;
  std::size_t entries = 0;
  std::size_t directUsb = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<kolt2::ConnectionEntry> list = kolt2::RefreshConnectionList(sources, report);
    times.push_back(Ms(std::chrono::steady_clock::now() - start).count());
    entries = list.size();
    directUsb = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const kolt2::ConnectionEntry& e) {
          return e.kind == kolt2::ConnectionKind::DirectUsb;
        }));
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf("connection list rebuild: %d rounds, %zu entries (%zu direct USB), %d probe faults\n",
              rounds, entries, directUsb, faults);
  std::printf("  first %.3f ms, min %.3f ms, median %.3f ms, max %.3f ms\n", first, times.front(),
              times[times.size() / 2], times.back());
  return 0;
}
