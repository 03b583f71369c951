// A mutex that Clang's -Wthread-safety can check. libstdc++'s std::mutex carries no capability
// attributes, so GUARDED_BY on data it protects would go unchecked.
#pragma once

#include <mutex>

#if defined(__clang__)
#define KOLT2_SERIAL_TSA(x) __attribute__((x))
#else
#define KOLT2_SERIAL_TSA(x)
#endif

#define KOLT2_SERIAL_GUARDED_BY(x) KOLT2_SERIAL_TSA(guarded_by(x))
#define KOLT2_SERIAL_REQUIRES(...) KOLT2_SERIAL_TSA(requires_capability(__VA_ARGS__))
#define KOLT2_SERIAL_EXCLUDES(...) KOLT2_SERIAL_TSA(locks_excluded(__VA_ARGS__))

namespace kolt2::serial_os {

class KOLT2_SERIAL_TSA(capability("mutex")) Mutex {
 public:
  void lock() KOLT2_SERIAL_TSA(acquire_capability()) { mutex_.lock(); }
  void unlock() KOLT2_SERIAL_TSA(release_capability()) { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds the mutex for its scope; Unlock() and Lock() let go of it around a wait in between.
class KOLT2_SERIAL_TSA(scoped_lockable) MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) KOLT2_SERIAL_TSA(acquire_capability(mutex)) : mutex_(mutex) {
    mutex_.lock();
  }
  ~MutexLock() KOLT2_SERIAL_TSA(release_capability()) {
    if (held_) mutex_.unlock();
  }
  void Unlock() KOLT2_SERIAL_TSA(release_capability()) {
    mutex_.unlock();
    held_ = false;
  }
  void Lock() KOLT2_SERIAL_TSA(acquire_capability()) {
    mutex_.lock();
    held_ = true;
  }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace kolt2::serial_os
