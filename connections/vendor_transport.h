// The vendor USB transport: a cutter reached through the maker's USB access library
// (VendorUsb), on one handle of it.
//
// Framing: one read brings one whole reply, with or without a line end; the library hands over
// at most VendorUsb::kReadCapacity bytes a read.
//
// The transport owns its handle and releases it (VendorUsbClose) when it is destroyed. The
// handle may be -1, the library's "no device": writes then report NotConnected, and no reply
// ever comes. The library must outlive the transport.
//
// Threads: as every Transport (exchange/transport.h); the library allows a write on the window
// thread while the reader polls or reads the same handle.
#pragma once

#include <cstdint>
#include <string>

#include "connections/vendor_usb.h"
#include "exchange/transport.h"

namespace kolt2 {

class VendorTransport final : public Transport {
 public:
  // name: the list entry, e.g. "ORV USB0".
  VendorTransport(VendorUsb& library, std::int32_t handle, std::string name);
  ~VendorTransport() override;
  VendorTransport(const VendorTransport&) = delete;
  VendorTransport& operator=(const VendorTransport&) = delete;

  const std::string& Name() const override { return name_; }
  Framing ReplyFraming() const override { return Framing::ReadPerReply; }
  // One VendorUsbWrite of all the bytes; the library bounds it. A negative result is a failed
  // write; any other result means every byte was taken.
  WriteResult Write(std::span<const std::uint8_t> bytes) override;
  // Waits out the pass interval, then VendorUsbPoll; when a reply can be read, one VendorUsbRead
  // of at most 128 bytes (and the assembler's room). A read of no bytes brings nothing.
  PassResult ReadPass(LineAssembler& line, PassWait& wait) override;
  Drained Drain() override;

  std::int32_t Handle() const { return handle_; }

 private:
  VendorUsb& library_;
  const std::int32_t handle_;
  const std::string name_;
};

}  // namespace kolt2
