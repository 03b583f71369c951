// Why a device did not open, in the system's own words. Each operating-system back-end maps its
// native error code to these reasons in one place; the native code travels beside the reason only
// for messages that quote it.
#pragma once

#include <cstdint>

namespace kolt2 {

enum class DeviceError {
  None,
  NotFound,          // unplugged, switched off, or no device of that name
  PermissionDenied,  // the system refused the user access to the device
  Busy,              // another program (or another open of ours) holds the device
  NotSerialPort,     // it opened, but it is not a serial port
  Other,
};

// A failed open: the reason, and the operating system's own code for it (0 when there is none,
// e.g. for a device that opened but is not a serial port).
struct OpenError {
  DeviceError reason = DeviceError::None;
  std::int32_t code = 0;

  bool operator==(const OpenError&) const = default;
};

}  // namespace kolt2
