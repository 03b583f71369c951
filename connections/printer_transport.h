// The USB printer-class transport: a cutter reached through a read and a write handle on its
// printer-class device (the second handle comes from DeviceSystem::SecondHandle; see
// OpenReadWrite in connection_list.h). The OS side is a printer_os::PrinterPort.
//
// Framing: one read brings one whole reply, as the device sent it in one transfer, with or
// without a line end.
//
// The transport owns both handles and closes them when it is destroyed. Either may be
// invalid: writes then report NotConnected, and read passes fail at once (a reply that cannot
// come is not waited for).
//
// Threads: as every Transport (exchange/transport.h). WriteWithin and ReadOnce, which the
// connection list's probe uses, run on the window thread while no reader uses the transport.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "common/native_handle.h"
#include "connections/os/printer_port.h"
#include "exchange/transport.h"

namespace kolt2 {

class PrinterTransport final : public Transport {
 public:
  // At most this many bytes are taken by one read (a reply is one short line).
  static constexpr std::size_t kReadSize = 256;

  // name: the device path, e.g. "/dev/usb/lp0".
  PrinterTransport(DeviceHandle read, DeviceHandle write, std::string name,
                   std::chrono::milliseconds writeBound);

  const std::string& Name() const override { return name_; }
  Framing ReplyFraming() const override { return Framing::ReadPerReply; }
  // One write of all the bytes within the write bound.
  WriteResult Write(std::span<const std::uint8_t> bytes) override;
  // Waits for the pass interval or until the device has input, then one read of at most
  // kReadSize bytes (and the assembler's room). A zero-length read brings nothing, and the next
  // pass then waits out its interval instead of reading again at once.
  PassResult ReadPass(LineAssembler& line, PassWait& wait) override;
  Drained Drain() override;

  // A write with a bound of the caller's.
  WriteResult WriteWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound);
  // One read of at most kReadSize bytes, once input has arrived or the bound has passed. Empty
  // when nothing came, or the read failed.
  std::string ReadOnce(std::chrono::milliseconds bound);

  // The read handle, to tell which device the transport is open on; invalid when it has none.
  const DeviceHandle& ReadHandle() const { return port_.ReadHandle(); }

 private:
  printer_os::PrinterPort port_;
  const std::string name_;
  const std::chrono::milliseconds writeBound_;
  bool zeroLengthRead_ = false;  // reader thread
};

}  // namespace kolt2
