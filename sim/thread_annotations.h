// A mutex that Clang's -Wthread-safety can reason about. libstdc++'s std::mutex carries no
// capability attributes, so GUARDED_BY on data protected by it would not be checked.
#pragma once

#include <mutex>

#if defined(__clang__)
#define KOLT2_SIM_TSA(x) __attribute__((x))
#else
#define KOLT2_SIM_TSA(x)
#endif

#define KOLT2_SIM_CAPABILITY(x) KOLT2_SIM_TSA(capability(x))
#define KOLT2_SIM_SCOPED_CAPABILITY KOLT2_SIM_TSA(scoped_lockable)
#define KOLT2_SIM_GUARDED_BY(x) KOLT2_SIM_TSA(guarded_by(x))
#define KOLT2_SIM_ACQUIRE(...) KOLT2_SIM_TSA(acquire_capability(__VA_ARGS__))
#define KOLT2_SIM_RELEASE(...) KOLT2_SIM_TSA(release_capability(__VA_ARGS__))
#define KOLT2_SIM_REQUIRES(...) KOLT2_SIM_TSA(requires_capability(__VA_ARGS__))
#define KOLT2_SIM_EXCLUDES(...) KOLT2_SIM_TSA(locks_excluded(__VA_ARGS__))

namespace kolt2::sim {

class KOLT2_SIM_CAPABILITY("mutex") Mutex {
 public:
  void lock() KOLT2_SIM_ACQUIRE() { mutex_.lock(); }
  void unlock() KOLT2_SIM_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class KOLT2_SIM_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) KOLT2_SIM_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() KOLT2_SIM_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace kolt2::sim
