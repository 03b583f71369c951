#include "connections/os/printer_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/eintr.h"

namespace kolt2::printer_os {

namespace {

using Clock = std::chrono::steady_clock;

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

}  // namespace

void MakeNonBlocking(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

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

WriteResult WriteWithin(int fd, std::span<const std::uint8_t> bytes,
                        std::chrono::milliseconds bound) {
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
  // The driver has the transfer; wait until the device has taken it (see the header).
  if (!bytes.empty()) (void)WaitFor(fd, POLLOUT, deadline);
  return WriteResult::Of(bytes.size(), done, WriteError::None);
}

ReadOutcome ReadNow(int fd, std::span<std::uint8_t> into) {
  if (fd < 0) return {};
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, into.data(), into.size()); });
  if (n > 0) return {ReadOutcome::Kind::Bytes, static_cast<std::size_t>(n)};
  if (n == 0) return {ReadOutcome::Kind::ZeroLength, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadOutcome::Kind::Nothing, 0};
  return {};
}

bool WaitReadable(int fd, std::chrono::milliseconds bound) {
  return fd >= 0 && WaitFor(fd, POLLIN, Clock::now() + bound);
}

}  // namespace kolt2::printer_os
