// The window thread of a serial test: the test's own thread, serving the component's dispatcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "serial/window_dispatcher.h"

namespace kolt2::testing {

class Pump {
 public:
  Pump()
      : dispatcher_([this] {
          std::lock_guard lock(mutex_);
          ++posted_;
          posted_cv_.notify_all();
        }) {}

  WindowDispatcher* dispatcher() { return &dispatcher_; }

  // Runs deliveries as they are handed over until done() holds or timeout passes.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = posted_;
        consumed_ = posted_;
      }
      dispatcher_.RunPending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!posted_cv_.wait_until(lock, deadline, [&] { return posted_ != seen; })) return done();
    }
  }

  // Waits, without running anything, until a delivery has been handed over since the last
  // WaitForPost or RunUntil.
  bool WaitForPost(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = consumed_;
    const bool got = posted_cv_.wait_for(lock, timeout, [&] { return posted_ != seen; });
    consumed_ = posted_;
    return got;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::uint64_t posted_ = 0;    // guarded by mutex_
  std::uint64_t consumed_ = 0;  // guarded by mutex_
  WindowDispatcher dispatcher_;
};

}  // namespace kolt2::testing
