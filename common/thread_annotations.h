// A mutex that Clang's -Wthread-safety can check. libstdc++'s std::mutex carries no capability
// attributes, so GUARDED_BY on data it protects would go unchecked. Under GCC the annotations
// expand to nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KOLT2_TSA(x) __attribute__((x))
#else
#define KOLT2_TSA(x)
#endif

#define KOLT2_CAPABILITY(x) KOLT2_TSA(capability(x))
#define KOLT2_SCOPED_CAPABILITY KOLT2_TSA(scoped_lockable)
#define KOLT2_GUARDED_BY(x) KOLT2_TSA(guarded_by(x))
#define KOLT2_ACQUIRE(...) KOLT2_TSA(acquire_capability(__VA_ARGS__))
#define KOLT2_RELEASE(...) KOLT2_TSA(release_capability(__VA_ARGS__))
#define KOLT2_REQUIRES(...) KOLT2_TSA(requires_capability(__VA_ARGS__))
#define KOLT2_EXCLUDES(...) KOLT2_TSA(locks_excluded(__VA_ARGS__))

namespace kolt2 {

class KOLT2_CAPABILITY("mutex") Mutex {
 public:
  void lock() KOLT2_ACQUIRE() { mutex_.lock(); }
  void unlock() KOLT2_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds the mutex for its scope; Unlock() and Lock() let go of it around a wait in between.
class KOLT2_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) KOLT2_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() KOLT2_RELEASE() {
    if (held_) mutex_.unlock();
  }
  void Unlock() KOLT2_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void Lock() KOLT2_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// A condition variable to wait on with a Mutex held. Loop over the condition around the wait in
// the function that holds the lock (a predicate lambda would be checked as a function of its
// own, which holds nothing).
class CondVar {
 public:
  void Wait(Mutex& mutex) KOLT2_REQUIRES(mutex) { cv_.wait(mutex); }
  // False once the time has come (the condition may still have changed meanwhile).
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& until)
      KOLT2_REQUIRES(mutex) {
    return cv_.wait_until(mutex, until) == std::cv_status::no_timeout;
  }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace kolt2
