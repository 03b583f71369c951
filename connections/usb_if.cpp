#include "connections/usb_if.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

namespace kolt2 {

namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& to, std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, to.begin());
  std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), '\0');
}

template <std::size_t N>
std::string_view TextOf(const std::array<char, N>& from) {
  return std::string_view(from.data(), std::find(from.begin(), from.end(), '\0') - from.begin());
}

// idProduct holds 4 hexadecimal digits; kept in lower case, like the vendor id it is matched by.
std::optional<std::string> ProductIdText(std::string_view idProduct) {
  if (idProduct.size() != 4) return std::nullopt;
  std::string id;
  for (const char c : idProduct) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

// devpath lists the hub ports from the root hub down ("1.4.2"); the last is the port on the
// parent hub.
std::optional<std::uint8_t> PortFromDevpath(std::string_view devpath) {
  const std::size_t dot = devpath.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? devpath : devpath.substr(dot + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), port);
  if (last.empty() || ec != std::errc() || end != last.data() + last.size()) return std::nullopt;
  return static_cast<std::uint8_t>(port & 0xFFu);
}

}  // namespace

CUsbIF::CUsbIF(const os::DeviceTree& tree) : tree_(tree) {}

std::int32_t CUsbIF::FindDevices() {
  const auto printers = tree_.UsbPrinters();
  if (!printers) {
    DeviceCount = 0;
    return DeviceCount;
  }
  std::int32_t i = 0;
  for (const os::UsbPrinterNode& node : *printers) {
    if (i >= kTableSize) break;
    const auto at = static_cast<std::size_t>(i);
    CopyText(DevicePath[at], node.devicePath);
    if (node.idVendor == kVendorId) {
      if (const auto id = ProductIdText(node.idProduct)) CopyText(ProductId[at], *id);
      if (const auto port = PortFromDevpath(node.devpath)) PortNumber[at] = *port;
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

os::DeviceTree::Opened CUsbIF::OpenDevice(std::int32_t index, std::string_view suffix) const {
  if (index < 0 || index >= DeviceCount || index >= kTableSize) {
    os::DeviceTree::Opened none;
    none.error = DeviceError::NotFound;
    return none;
  }
  std::string name(Path(index));
  if (!suffix.empty()) {
    name += '/';
    name += suffix;
  }
  return tree_.Open(name);
}

}  // namespace kolt2
