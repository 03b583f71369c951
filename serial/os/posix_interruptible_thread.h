// A thread for a blocking system call that nothing but a signal can end.
//
// Waiting for a modem-line change (ioctl TIOCMIWAIT) cannot be put into a poll set, so it cannot
// be woken through an eventfd like the back-end's other waits. This thread runs such a call and
// is stopped by signalling it: the body sees the call fail with EINTR, finds the stop flag set and
// returns. A signal that lands just before the body enters the call is covered by signalling again
// every few milliseconds until the body has returned, so Stop() always ends.
//
// The thread uses one real-time signal, kInterruptSignal, with a handler that does nothing and no
// SA_RESTART. The handler is installed once, when the first thread starts, unless the program
// already handles that signal itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kolt2::serial_os {

class InterruptibleThread {
 public:
  // Starts a thread that runs body once. body must return soon after stop becomes true: test it
  // before each blocking call, and treat EINTR as "test it again".
  explicit InterruptibleThread(std::function<void(const std::atomic<bool>& stop)> body);
  ~InterruptibleThread();  // Stop()

  InterruptibleThread(const InterruptibleThread&) = delete;
  InterruptibleThread& operator=(const InterruptibleThread&) = delete;

  // Sets the stop flag, interrupts the thread until the body has returned, and joins it. Any thread
  // but this one; calling it again does nothing.
  void Stop();

  static int InterruptSignal();

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace kolt2::serial_os
