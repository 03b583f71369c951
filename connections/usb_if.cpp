/*
 * Copies the printer-class interfaces that the device system reports into fixed tables, then opens
 * them by table index. FindDevices has to run before OpenDevice, which accepts only indexes below
 * the DeviceCount set there and opens the path stored there.
 */
#include "connections/usb_if.h"

#include <algorithm>
#include <string>

namespace kolt2 {

namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& to, std::string_view text) {
  // One place is kept for the zero, so a 20-character field takes at most 19 characters of text.
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, to.begin());
  std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), '\0');
}

template <std::size_t N>
std::string_view TextOf(const std::array<char, N>& from) {
  return std::string_view(from.data(), std::find(from.begin(), from.end(), '\0') - from.begin());
}

}  // namespace

CUsbIF::CUsbIF(const os::DeviceSystem& devices) : devices_(devices) {}

std::int32_t CUsbIF::FindDevices() {
  const auto printers = devices_.PrinterInterfaces();
  if (!printers) {
    DeviceCount = 0;
    return DeviceCount;
  }
  std::int32_t i = 0;
  for (const os::PrinterInterface& printer : *printers) {
    if (i >= kTableSize) break;
    const auto at = static_cast<std::size_t>(i);
    CopyText(DevicePath[at], printer.path);
    if (printer.vendorId == kVendorId) {
      if (!printer.productId.empty()) CopyText(ProductId[at], printer.productId);
      if (printer.portNumber) PortNumber[at] = *printer.portNumber;
    }
    ++i;
  }
  DeviceCount = i;
  return DeviceCount;
}

std::string_view CUsbIF::Path(std::int32_t index) const {
  if (index < 0 || index >= kTableSize) return {};
  return TextOf(DevicePath[static_cast<std::size_t>(index)]);
}

os::DeviceSystem::Opened CUsbIF::OpenDevice(std::int32_t index, std::string_view suffix) const {
  // Path checks an index against the table size only. With three devices, index 3 may still yield
  // a path from an earlier pass, so the count is tested here first.
  if (index < 0 || index >= DeviceCount || index >= kTableSize) {
    os::DeviceSystem::Opened none;
    none.error = DeviceError::NotFound;
    return none;
  }
  return devices_.Open(std::string(Path(index)), suffix);
}

}  // namespace kolt2
