// The maker's USB access operations, built on libusb-1.0, for cutters reached over their own
// bulk endpoints rather than through the usblp printer node.
//
//  * VendorUsbOpen(index) opens the index-th device with vendor id 0x7c2a, counting in libusb's
//    enumeration order and picks the first interface that has both a bulk IN and a bulk OUT
//    endpoint. It does not claim it: the claim comes with the first transfer (or Claim below),
//    because the connection list opens every device just to list it and a claim there would
//    detach usblp from under a direct USB connection to the same cutter. While claimed, a kernel
//    driver holding the interface (usblp) is detached; it is attached again when the last handle
//    on the device is closed. Returns a small positive handle, or -1 when there is no such
//    device, it cannot be opened, or libusb cannot start at all (no USB bus, as in a container).
//  * Opening a device that one of our handles already holds gives a second handle on the same
//    claim: a claimed interface cannot be claimed twice, and the connection list opens every
//    device just to see that it is there, while a connection to one of them may be open.
//  * VendorUsbWrite: one bulk OUT transfer, time-out 1 s. Returns the byte count once every byte
//    was sent; negative otherwise, also when the time-out came after some of them.
//  * VendorUsbPoll: when no received bytes are buffered, one bulk IN transfer with a 10 ms
//    time-out. Returns the number of bytes buffered (>= 0, also stored in *outValue when given)
//    or a negative value when there are none.
//  * VendorUsbRead: hands over at most 128 buffered bytes; the rest stay for the next read.
//  * VendorUsbClose: forgets the handle.
//  * Handle -1, or any handle not handed out (or already closed): negative, and nothing else.
//  * As VendorUsbAccess: a device whose node libusb could not open (LIBUSB_ERROR_ACCESS when the
//    system refused it) is reported by OpenRefusal with its node /dev/bus/usb/BBB/DDD, and Claim
//    claims the interface at once, reporting a refused or failed claim the same way. Unavailable
//    is always nullopt: libusb is part of the program, and a system without a USB bus (a
//    container) simply has no devices.
//
// Threads: any operation may be called from any thread. Writes take the handle's write lock,
// polls and reads its read lock, so the window thread can write while the reader thread polls
// the same handle (the transfers go to different endpoints). A handle closed while another
// thread is inside an operation on it stays valid until that operation returns.
#pragma once

#include <cstdint>
#include <memory>

#include "connections/vendor_access.h"
#include "connections/vendor_usb.h"

namespace kolt2 {

class LibusbVendorUsb final : public VendorUsb, public VendorUsbAccess {
 public:
  static constexpr std::uint16_t kVendorId = 0x7c2a;
  static constexpr unsigned kWriteTimeoutMs = 1000;
  static constexpr unsigned kPollTimeoutMs = 10;

  LibusbVendorUsb();
  ~LibusbVendorUsb() override;
  LibusbVendorUsb(const LibusbVendorUsb&) = delete;
  LibusbVendorUsb& operator=(const LibusbVendorUsb&) = delete;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override;
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override;
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override;

  std::optional<VendorRefusal> OpenRefusal(std::int32_t deviceIndex) const override;
  std::optional<VendorRefusal> Claim(std::int32_t handle) override;
  std::optional<std::string> Unavailable() const override { return std::nullopt; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kolt2
