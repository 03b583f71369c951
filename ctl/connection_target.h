// The CONNECTION argument of kolt2ctl, and the transport it names:
//  * "ORV USB", "ORV USB N" or the window's spelling "ORV USBN": the maker's USB interface, device
//    index N (0 when no number is given);
//  * a printer-class device in this system's form (ctl/os/connection_forms.h; "/dev/usb/lpN" on
//    Linux): the direct USB transport;
//  * anything else: a serial port, by path or by name ("/dev/ttyUSB0" or "ttyS0" on Linux, "COM3"
//    on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connections/connection_list.h"

namespace kolt2::ctl {

struct ConnectionTarget {
  ConnectionKind kind = ConnectionKind::SerialPort;
  // Serial: the device the system opens. Direct USB: the text as given. Vendor USB: "ORV USB<N>",
  // the window's entry text.
  std::string text;
  std::int32_t vendorIndex = 0;  // vendor USB only
  bool operator==(const ConnectionTarget&) const = default;
};

// Raises UsageError for an empty text, and for "ORV USB" followed by anything but an index.
ConnectionTarget ParseConnection(std::string_view text);

}  // namespace kolt2::ctl
