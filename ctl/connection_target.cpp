/*
 * Sorts a CONNECTION text by elimination: the vendor prefix first, then the system's direct USB
 * form, and whatever is left becomes a serial port name. A misspelt USB device path therefore ends
 * up as a serial name.
 */
#include "ctl/connection_target.h"

#include <charconv>

#include "connections/connection_list.h"
#include "ctl/errors.h"
#include "ctl/os/connection_forms.h"

namespace kolt2::ctl {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

ConnectionTarget ParseConnection(std::string_view text) {
  if (text.empty()) throw UsageError("the CONNECTION is empty; `kolt2ctl list` shows them");

  if (text.starts_with(kVendorEntryPrefix)) {
    std::string_view index = text.substr(kVendorEntryPrefix.size());
    if (index.starts_with(' ')) index.remove_prefix(1);
    std::int32_t n = 0;
    if (!index.empty()) {
      const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), n);
      // from_chars alone would accept "-1", which AllDigits refuses; 2147483648 is all digits but
      // overflows, so ec refuses it.
      if (!AllDigits(index) || ec != std::errc() || end != index.data() + index.size())
        throw UsageError("'" + std::string(text) +
                         "' is no vendor USB connection: write \"ORV USB\" or \"ORV USB N\" with "
                         "a device index N");
    }
    // The text is rebuilt from n, so "ORV USB", "ORV USB 0" and "ORV USB00" all give "ORV USB0".
    return {ConnectionKind::VendorUsb, std::string(kVendorEntryPrefix) + std::to_string(n), n};
  }

  if (ctl_os::IsDirectUsbForm(text)) return {ConnectionKind::DirectUsb, std::string(text), 0};
  return {ConnectionKind::SerialPort, ctl_os::SerialPortName(text), 0};
}

}  // namespace kolt2::ctl
