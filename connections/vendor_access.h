// What a vendor USB library can say beyond VendorUsb's -1: why a device it found did not open,
// and why it can reach no device at all.
//
// VendorUsb keeps the maker's contract, in which a device that is there but cannot be opened
// looks the same as no device at all, and so does a library that is not there. A library that
// also implements this interface lets the connection list keep such a device listed and lets a
// Connect tell the user why it failed (above all, that the system refused access, or that the
// maker's library is not installed, and what to do about it).
//
// Threads: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/device_error.h"
#include "common/message.h"
#include "connections/vendor_usb.h"

namespace kolt2 {

struct VendorRefusal {
  DeviceError error = DeviceError::Other;
  // The node the library opens for the device, e.g. "/dev/bus/usb/001/004"; may be empty when
  // the library cannot tell.
  std::string devicePath;

  bool operator==(const VendorRefusal&) const = default;
};

class VendorUsbAccess {
 public:
  virtual ~VendorUsbAccess() = default;

  // Why the latest VendorUsbOpen(deviceIndex) returned -1 although a device was found at that
  // index. nullopt when that open succeeded, found no device there, or never happened.
  virtual std::optional<VendorRefusal> OpenRefusal(std::int32_t deviceIndex) const = 0;

  // Takes hold of the device behind handle now (claims its interface), instead of on the first
  // transfer, so that a refusal is known before anything is sent. nullopt once the device is
  // held, also when it was held already; the refusal otherwise. A handle that was not handed out
  // gives DeviceError::NotFound with no path.
  virtual std::optional<VendorRefusal> Claim(std::int32_t handle) = 0;

  // Why the library can reach no device at all, as one line a user can act on (say, that the
  // maker's library is not installed, naming it and where it is looked for); nullopt while it can
  // reach devices, also when none is plugged in. While there is a reason, every VendorUsbOpen
  // returns -1, so the connection list has no vendor entry and a Connect shows this line.
  virtual std::optional<Message> Unavailable() const = 0;
};

// The library's own reports, when it gives them; null for a library that does not.
inline VendorUsbAccess* AccessReportsOf(VendorUsb& vendor) {
  return dynamic_cast<VendorUsbAccess*>(&vendor);
}

}  // namespace kolt2
