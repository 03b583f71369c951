// How the Linux back-end tells why an open failed. Part of posix_port.cpp's implementation, kept
// apart so that the mapping can be checked without a device that fails in each way.
#pragma once

#include "common/device_error.h"

namespace kolt2::serial_os {

// The portable reason for the errno of a failed open, with that errno as the code: ENOENT,
// ENODEV and ENXIO are NotFound (no device, or one that went away); EACCES and EPERM are
// PermissionDenied; EBUSY, which is also how the back-end reports a device that another opening
// holds exclusively, is Busy; ENOTTY (a file the terminal calls do not apply to) is
// NotSerialPort; 0 is None; anything else is Other.
OpenError OpenErrorFromErrno(int error_number);

}  // namespace kolt2::serial_os
