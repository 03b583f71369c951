// The Linux back-end of the printer port: the usblp node /dev/usb/lpN (or a pty standing in for
// it), both descriptors non-blocking, every wait a poll() with a deadline.
//
// usblp behaves in two ways the port is built around:
//  * A write on a non-blocking descriptor submits the transfer and returns at once; the transfer
//    completes when the device has taken it, and closing the last descriptor kills a transfer
//    still in flight. A write therefore also waits, within its bound, until the driver reports
//    room again.
//  * One read returns the bytes of one transfer. A zero-length transfer makes a read return 0,
//    which is not the end of the device.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os/eintr.h"
#include "connections/os/printer_port.h"

namespace kolt2::printer_os {

namespace {

using Clock = std::chrono::steady_clock;

int Fd(const DeviceHandle& handle) {
  return static_cast<int>(handle.get());
}

int PollTimeout(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 60'000));
}

// Waits until fd reports `events` or the deadline passes. An error or hang-up ends the wait
// too; the call that follows reports it.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, PollTimeout(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Blocking reads or writes would hang the reader or the window on a device that stops.
void MakeNonBlocking(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The one place where the errno of a failed write becomes what the exchange is told.
WriteError MapWriteErrno(int err) {
  switch (err) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EBADF:
      return WriteError::Gone;
    case EIO:
    case EPIPE:
      return WriteError::Io;
    case ETIMEDOUT:
      return WriteError::TimedOut;
    default:
      return WriteError::Other;
  }
}

}  // namespace

struct PrinterPort::Impl {
  DeviceHandle read;
  DeviceHandle write;
};

PrinterPort::PrinterPort(DeviceHandle read, DeviceHandle write)
    : impl_(std::make_unique<Impl>(Impl{std::move(read), std::move(write)})) {
  MakeNonBlocking(Fd(impl_->read));
  MakeNonBlocking(Fd(impl_->write));
}

PrinterPort::~PrinterPort() = default;

bool PrinterPort::CanRead() const {
  return impl_->read.valid();
}

const DeviceHandle& PrinterPort::ReadHandle() const {
  return impl_->read;
}

WriteResult PrinterPort::WriteWithin(std::span<const std::uint8_t> bytes,
                                     std::chrono::milliseconds bound) {
  const int fd = Fd(impl_->write);
  if (fd < 0) return WriteResult::NoConnection();
  const auto deadline = Clock::now() + bound;
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitFor(fd, POLLOUT, deadline))
      return WriteResult::Of(bytes.size(), done, WriteError::TimedOut);
    const ssize_t n =
        RetryOnEintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return WriteResult::Of(bytes.size(), done, MapWriteErrno(errno));
    // A device that takes nothing while it reports room would keep this loop spinning.
    if (n == 0) return WriteResult::Of(bytes.size(), done, WriteError::Other);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The driver has the transfer; wait until the device has taken it (see above).
  if (!bytes.empty()) (void)WaitFor(fd, POLLOUT, deadline);
  return WriteResult::Of(bytes.size(), done, WriteError::None);
}

ReadOutcome PrinterPort::ReadNow(std::span<std::uint8_t> into) {
  const int fd = Fd(impl_->read);
  if (fd < 0) return {};
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, into.data(), into.size()); });
  if (n > 0) return {ReadOutcome::Kind::Bytes, static_cast<std::size_t>(n)};
  if (n == 0) return {ReadOutcome::Kind::ZeroLength, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadOutcome::Kind::Nothing, 0};
  return {};
}

bool PrinterPort::WaitReadable(std::chrono::milliseconds bound) {
  const int fd = Fd(impl_->read);
  return fd >= 0 && WaitFor(fd, POLLIN, Clock::now() + bound);
}

Waitable PrinterPort::ReadWaitable() {
  // The descriptor itself polls readable when a transfer has come.
  return Waitable{impl_->read.get()};
}

}  // namespace kolt2::printer_os
