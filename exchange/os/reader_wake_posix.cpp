#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "exchange/os/reader_wake.h"

namespace kolt2::exchange_os {

namespace {

using Clock = std::chrono::steady_clock;

int PollTimeout(Clock::time_point until) {
  // Rounded up, so that a wait never ends early and spins until its time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 60'000));
}

}  // namespace

struct ReaderWake::Impl {
  UniqueFd fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

ReaderWake::ReaderWake() : impl_(std::make_unique<Impl>()) {
  if (!impl_->fd) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ReaderWake::~ReaderWake() = default;

void ReaderWake::Signal() {
  const std::uint64_t one = 1;
  // A counter that cannot take more already wakes the reader; nothing to handle.
  (void)!RetryOnEintr([&] { return ::write(impl_->fd.get(), &one, sizeof one); });
}

ReaderWake::Woken ReaderWake::Wait(std::chrono::milliseconds timeout, Waitable readable) {
  const int wake = impl_->fd.get();
  pollfd fds[2] = {{wake, POLLIN, 0}, {static_cast<int>(readable.handle), POLLIN, 0}};
  const nfds_t count = readable.valid() ? 2 : 1;
  const auto until = Clock::now() + timeout;
  for (;;) {
    const int r = ::poll(fds, count, PollTimeout(until));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Woken::Elapsed;
    if (fds[0].revents & POLLIN) {
      std::uint64_t signals = 0;
      (void)!::read(wake, &signals, sizeof signals);
      return Woken::Signalled;
    }
    return Woken::Readable;
  }
}

// Linux sleeps and polls on high-resolution timers already.
PreciseTimers::PreciseTimers() = default;
PreciseTimers::~PreciseTimers() = default;

void RaiseThreadPriority() {
  // An unprivileged process may not raise a thread's priority; the reader works without it.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
}

}  // namespace kolt2::exchange_os
