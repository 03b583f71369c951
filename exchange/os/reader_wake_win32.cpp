#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <system_error>

#include "exchange/os/reader_wake.h"

namespace kolt2::exchange_os {

namespace {

using Clock = std::chrono::steady_clock;

// Longer waits are cut into pieces of this length; an INFINITE wait is never asked for.
constexpr DWORD kLongestWaitMs = 60'000;

DWORD WaitTimeout(Clock::time_point until) {
  // Rounded up, so that a wait never ends early and spins until its time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left, 0, kLongestWaitMs));
}

}  // namespace

// An auto-reset event: any number of SetEvent calls leave it signalled once, and the wait that
// sees it signalled resets it, which is how one Wait consumes every Signal before it.
struct ReaderWake::Impl {
  HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ~Impl() {
    if (event != nullptr) ::CloseHandle(event);
  }
};

ReaderWake::ReaderWake() : impl_(std::make_unique<Impl>()) {
  if (impl_->event == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEvent");
  }
}

ReaderWake::~ReaderWake() = default;

void ReaderWake::Signal() {
  ::SetEvent(impl_->event);
}

ReaderWake::Woken ReaderWake::Wait(std::chrono::milliseconds timeout, Waitable readable) {
  // The wake comes first: WaitForMultipleObjects reports the lowest index that is signalled, so
  // a Signal wins over a ready handle.
  HANDLE handles[2] = {impl_->event, reinterpret_cast<HANDLE>(readable.handle)};
  DWORD count = readable.valid() ? 2 : 1;
  const auto until = Clock::now() + timeout;
  for (;;) {
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, WaitTimeout(until));
    if (result == WAIT_OBJECT_0) return Woken::Signalled;
    if (result == WAIT_OBJECT_0 + 1) return Woken::Readable;
    if (result == WAIT_FAILED && count == 2) {
      // A handle that cannot be waited on (closed meanwhile): wait for the wake alone, so that
      // the reader still keeps its pace instead of spinning.
      count = 1;
      continue;
    }
    if (result == WAIT_TIMEOUT && Clock::now() < until) continue;  // a piece of a long wait
    return Woken::Elapsed;
  }
}

PreciseTimers::PreciseTimers() : raised_(::timeBeginPeriod(1) == TIMERR_NOERROR) {}

PreciseTimers::~PreciseTimers() {
  if (raised_) ::timeEndPeriod(1);
}

void RaiseThreadPriority() {
  // Within the process's priority class; a process may always do this for its own threads.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

}  // namespace kolt2::exchange_os
