// How the Windows back-end tells why an open failed. Part of win32_port.cpp's implementation, kept
// apart so that the mapping can be checked without a device that fails in each way.
#pragma once

#include <cstdint>

#include "common/device_error.h"

namespace kolt2::serial_os {

// The portable reason for the GetLastError code of a failed open, with that code as the code:
//  - NotFound: no device of that name, or one that went away (ERROR_FILE_NOT_FOUND,
//    ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_BAD_NETPATH, ERROR_DEV_NOT_EXIST,
//    ERROR_NOT_READY, ERROR_NO_SUCH_DEVICE, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED).
//  - Busy: ERROR_ACCESS_DENIED, which is what Windows answers for a serial port that another
//    opening holds (never a question of the user's rights: any user may open a COM port), and
//    ERROR_SHARING_VIOLATION and ERROR_BUSY.
//  - PermissionDenied: ERROR_PRIVILEGE_NOT_HELD and ERROR_ACCESS_DISABLED_BY_POLICY.
//  - NotSerialPort: ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED and ERROR_BAD_COMMAND, which
//    the serial calls give on a file or device of another kind.
//  - None for 0, Other for anything else.
OpenError OpenErrorFromWin32(std::uint32_t code);

}  // namespace kolt2::serial_os
