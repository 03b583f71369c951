// The printer-class transport's seam to the operating system: a read and a write handle on one
// USB printer-class device (or on something that stands in for it), with every wait bounded.
// Linux back-end: printer_port_posix.cpp (the usblp node /dev/usb/lpN, non-blocking, poll);
// Windows back-end: printer_port_win32.cpp (overlapped handles, a read kept in flight).
//
// What the port promises, on any system:
//  * A write sends all its bytes or ends within its bound, and says what became of them. It
//    returns once the device has taken the transfer (or the bound has passed), so that a command
//    written just before the port is closed is not lost with it.
//  * One read returns the bytes of one transfer from the device. A zero-length transfer is
//    reported as such; it is not the end of the device.
//  * ReadNow never waits. A back-end that must have a read in flight to learn of input (an
//    overlapped read) keeps it in flight between calls and cancels it when the port is
//    destroyed; bytes that did not fit the caller's buffer wait for the next ReadNow.
//
// Threads: one thread may read (ReadNow, WaitReadable, the ReadWaitable's wait) while another
// writes. The port must outlive every wait on its ReadWaitable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/native_handle.h"
#include "exchange/transport.h"

namespace kolt2::printer_os {

struct ReadOutcome {
  enum class Kind {
    Bytes,       // `count` bytes were read
    Nothing,     // no input is waiting
    ZeroLength,  // the device sent a zero-length transfer
    Failed,      // the read failed (the device is gone, or there is no read handle)
  } kind = Kind::Failed;
  std::size_t count = 0;
};

class PrinterPort {
 public:
  // Takes both handles; either may be invalid. The write handle may be a second handle on the
  // device of the read handle.
  PrinterPort(DeviceHandle read, DeviceHandle write);
  ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  bool CanRead() const;
  // The read handle, to tell which device the port is open on.
  const DeviceHandle& ReadHandle() const;

  // Writes all bytes, waiting for the device to take them as long as the bound allows. Without
  // a write handle: WriteResult::NoConnection().
  WriteResult WriteWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound);

  // One read of what has arrived, at most into.size() bytes, without waiting for more.
  ReadOutcome ReadNow(std::span<std::uint8_t> into);

  // Waits until input has arrived (or the device reports an error) or the bound has passed; true
  // when it has. False at once without a read handle.
  bool WaitReadable(std::chrono::milliseconds bound);

  // What a reader waits on, together with its other wakes, until ReadNow has something to say.
  // Invalid without a read handle.
  Waitable ReadWaitable();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kolt2::printer_os
