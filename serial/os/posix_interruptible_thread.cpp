#include "serial/os/posix_interruptible_thread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <mutex>

namespace kolt2::serial_os {
namespace {

// How often Stop() signals again while the body has not returned yet. Only the unlucky case of a
// signal arriving just before the blocking call needs a second one.
constexpr std::chrono::milliseconds kResignalInterval{5};

void IgnoreInterrupt(int) {}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int signal = InterruptibleThread::InterruptSignal();
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = IgnoreInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocking call must fail with EINTR
    sigaction(signal, &action, nullptr);
  });
}

}  // namespace

int InterruptibleThread::InterruptSignal() {
  return SIGRTMIN + 4;
}

InterruptibleThread::InterruptibleThread(std::function<void(const std::atomic<bool>& stop)> body) {
  InstallHandlerOnce();
  thread_ = std::thread([this, body = std::move(body)] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, InterruptSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    body(stop_);
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_cv_.notify_all();
  });
}

InterruptibleThread::~InterruptibleThread() {
  Stop();
}

void InterruptibleThread::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  std::unique_lock lock(mutex_);
  while (!finished_) {
    // The thread has not been joined yet, so its handle is valid even if the body has returned.
    pthread_kill(thread_.native_handle(), InterruptSignal());
    finished_cv_.wait_for(lock, kResignalInterval, [this] { return finished_; });
  }
  lock.unlock();
  thread_.join();
}

}  // namespace kolt2::serial_os
