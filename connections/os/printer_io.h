// The printer-class transport's seam to the operating system: non-blocking reads and writes on
// the usblp node /dev/usb/lpN (or anything that stands in for it), each bounded in time. Linux
// back-end: printer_io.cpp.
//
// usblp behaves in two ways the functions below are built around:
//  * A write on a non-blocking descriptor submits the transfer and returns at once; the transfer
//    completes when the device has taken it, and closing the last descriptor kills a transfer
//    still in flight. A write therefore also waits, within its bound, until the driver reports
//    room again, so that a command written just before a reconnect is not lost.
//  * One read returns the bytes of one transfer. A zero-length transfer makes a read return 0,
//    which is not the end of the device.
//
// Threads: one thread may read while another writes; nothing here keeps state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "exchange/transport.h"

namespace kolt2::printer_os {

// Makes fd non-blocking, where it is not yet. Any descriptor; -1 is ignored.
void MakeNonBlocking(int fd);

// errno of a failed write, mapped once: ENODEV, ENXIO, ENOENT and EBADF to Gone, EIO and EPIPE
// to Io, ETIMEDOUT to TimedOut, anything else to Other.
WriteError MapWriteErrno(int err);

// Writes all bytes, waiting for room as long as the bound allows, then waits (within the same
// bound) until the driver reports room again. fd -1 gives WriteResult::NoConnection().
WriteResult WriteWithin(int fd, std::span<const std::uint8_t> bytes,
                        std::chrono::milliseconds bound);

struct ReadOutcome {
  enum class Kind {
    Bytes,       // `count` bytes were read
    Nothing,     // no input is waiting (the read would block)
    ZeroLength,  // the read returned no bytes: a zero-length transfer
    Failed,      // the read failed (the device is gone, or fd is -1)
  } kind = Kind::Failed;
  std::size_t count = 0;
};

// One read of what is waiting, without waiting for more.
ReadOutcome ReadNow(int fd, std::span<std::uint8_t> into);

// Waits until fd has input (or reports an error) or the bound has passed; true when it has.
bool WaitReadable(int fd, std::chrono::milliseconds bound);

}  // namespace kolt2::printer_os
