// The CONNECTION argument of kolt2ctl, and the transport it names:
//  * "ORV USB", "ORV USB N" or the window's spelling "ORV USBN": the maker's USB interface, device
//    index N (0 when no number is given);
//  * "/dev/usb/lpN": the direct USB transport, the printer-class node of that number;
//  * anything else: a serial port, by path ("/dev/ttyUSB0", a link to a pty; a relative path is
//    taken from the current directory) or by name under /dev ("ttyS0").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connections/connection_list.h"

namespace kolt2::ctl {

struct ConnectionTarget {
  ConnectionKind kind = ConnectionKind::SerialPort;
  // Serial: the absolute device path. Direct USB: "/dev/usb/lpN". Vendor USB: "ORV USB<N>", the
  // window's entry text.
  std::string text;
  std::int32_t vendorIndex = 0;  // vendor USB only
  bool operator==(const ConnectionTarget&) const = default;
};

// Raises UsageError for an empty text, and for "ORV USB" followed by anything but an index.
ConnectionTarget ParseConnection(std::string_view text);

}  // namespace kolt2::ctl
