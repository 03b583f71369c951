// The five operations of the maker's USB access library, which the vendor USB transport, the
// connection list and the opening of a connection call. Handles, counts and results are signed
// 32-bit. Every operation on handle -1, or on a handle it did not hand out, returns a negative
// result and does nothing else.
//
// Implementations: in the tool, LibusbVendorUsb (os/libusb_vendor_usb.h) on Linux and
// CutusbLibrary (os/cutusb_library.h), the maker's own CUTUSB.DLL, on Windows; sim::VendorUsbSim
// in the tests. Thread contract of every implementation: a write on one thread may overlap a poll
// or a read of the same handle on another.
#pragma once

#include <cstdint>

namespace kolt2 {

class VendorUsb {
 public:
  static constexpr std::int32_t kReadCapacity = 128;

  virtual ~VendorUsb() = default;
  // Opens the device at deviceIndex. Returns a handle, or -1 when there is no device there.
  virtual std::int32_t VendorUsbOpen(std::int32_t deviceIndex) = 0;
  // Releases the handle. Callers ignore the result.
  virtual std::int32_t VendorUsbClose(std::int32_t handle) = 0;
  // Sends the bytes of one command. Negative when the transfer failed; any other result means
  // the bytes were taken whole. Libraries differ in what that other result is (the byte count, 0
  // or 1), so callers look at nothing but its sign.
  virtual std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                                      std::int32_t count) = 0;
  // Zero or more while a reply can be read now; negative otherwise. outValue may be ignored.
  virtual std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) = 0;
  // Hands over at most capacity buffered bytes of one reply and stores their number in *count.
  // Zero or more on success; negative when the read failed (then *count is not used).
  virtual std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer,
                                     std::int32_t capacity, std::int32_t* count) = 0;
};

}  // namespace kolt2
