// The serial ports a user can pick: ttys backed by a device, as /sys/class/tty lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "connections/os/device_tree.h"

namespace kolt2 {

// Device paths ("/dev/ttyS0", "/dev/ttyUSB0") of the ttys that have a device, in natural order.
// Left out: virtual ttys (no device), and serial_core ports whose UART type sysfs reports as
// unknown. The 8250 driver reserves a fixed number of ports whether or not a UART sits behind
// them, and serial_core lets no I/O through a port of unknown type, whichever driver added it.
// Nothing is opened, so a port is listed whoever holds it and whether or not the user may open
// it: a refused Connect can then say what lets the user in.
std::vector<std::string> ListSerialPorts(const os::DeviceTree& tree);

// Orders texts so that runs of digits compare by their value: ttyS2 before ttyS10.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace kolt2
