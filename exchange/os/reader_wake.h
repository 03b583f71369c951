// The command exchange's seam to the operating system: the wake that cuts the reader thread's
// waits short, and the reader's scheduling priority. Linux back-end: reader_wake.cpp (eventfd,
// poll, setpriority).
#pragma once

#include <chrono>

#include "common/unique_fd.h"

namespace kolt2::exchange_os {

class ReaderWake {
 public:
  enum class Woken { Elapsed, Readable, Signalled };

  // Throws std::system_error when the wake cannot be created.
  ReaderWake();

  // Any thread. Ends the Wait in progress, or the next one to start, with Signalled. Signals
  // that come before a Wait are not counted: one Wait consumes them all.
  void Signal();

  // The reader thread. Waits up to `timeout` (0: only looks) for a Signal, or for `readable` (a
  // file descriptor, or -1 for none) to have input or to report an error or hang-up, which a read
  // then reports. Interruptions by signals do not shorten the wait.
  Woken Wait(std::chrono::milliseconds timeout, int readable);

 private:
  UniqueFd fd_;
};

// Raises the calling thread's scheduling priority, as far as the process may; without the right
// to do so the thread keeps its priority. Never fails.
void RaiseThreadPriority();

}  // namespace kolt2::exchange_os
