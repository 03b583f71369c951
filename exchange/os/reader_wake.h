// The command exchange's seam to the operating system: the wake that cuts the reader thread's
// waits short, the reader's scheduling priority, and the precision of the process's timed waits.
// Linux back-end: reader_wake_posix.cpp (eventfd, poll, setpriority); Windows back-end:
// reader_wake_win32.cpp (an event, WaitForMultipleObjects, SetThreadPriority, timeBeginPeriod).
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

// While one lives, every timed wait and sleep of the process (the reader's 20 ms passes, the pauses
// after a write and before a wake) ends within about a millisecond of its time. Some systems round
// such waits up to a scheduler tick of their own (15.6 ms on Windows, so that a 20 ms pass takes
// about 31 ms) unless a program asks for finer timers, which costs the whole machine some power;
// the exchange therefore holds one only while a connection is attached. On systems whose waits
// are always that precise (Linux) it does nothing. Objects may overlap; any thread. Never fails:
// where finer timers cannot be had, waits keep the system's precision.
class PreciseTimers {
 public:
  PreciseTimers();
  ~PreciseTimers();
  PreciseTimers(const PreciseTimers&) = delete;
  PreciseTimers& operator=(const PreciseTimers&) = delete;

 private:
  // Only back-ends that change the system's timer precision read it.
  [[maybe_unused]] bool raised_ = false;
};

// Raises the calling thread's scheduling priority, as far as the process may; without the right
// to do so the thread keeps its priority. Never fails.
void RaiseThreadPriority();

}  // namespace kolt2::exchange_os
