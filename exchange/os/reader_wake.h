// The command exchange's seam to the operating system: the wake that cuts the reader thread's
// waits short, and the reader's scheduling priority. Linux back-end: reader_wake_posix.cpp
// (eventfd, poll, setpriority).
#pragma once

#include <chrono>
#include <memory>

#include "common/native_handle.h"

namespace kolt2::exchange_os {

class ReaderWake {
 public:
  enum class Woken { Elapsed, Readable, Signalled };

  // Throws std::system_error when the wake cannot be created.
  ReaderWake();
  ~ReaderWake();
  ReaderWake(const ReaderWake&) = delete;
  ReaderWake& operator=(const ReaderWake&) = delete;

  // Any thread. Ends the Wait in progress, or the next one to start, with Signalled. Signals
  // that come before a Wait are not counted: one Wait consumes them all.
  void Signal();

  // The reader thread. Waits up to `timeout` (0: only looks) for a Signal, or for `readable` (may
  // be none) to be ready: to have input, or to report an error or hang-up, which a read then
  // reports. A Signal wins over a ready `readable`. Interruptions by signals do not shorten the
  // wait.
  Woken Wait(std::chrono::milliseconds timeout, Waitable readable);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the calling thread's scheduling priority, as far as the process may; without the right
// to do so the thread keeps its priority. Never fails.
void RaiseThreadPriority();

}  // namespace kolt2::exchange_os
