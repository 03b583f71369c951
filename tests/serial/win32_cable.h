// What the tests of the Windows back-end share: the component with its port in reach, bounded
// waits, and the process's CPU time. The far end is tests/wine/cable_end.h.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "serial/comm.h"

namespace kolt2::testing {

// The component, with the port it opened in reach of the test.
class PortComm : public TComm {
 public:
  std::shared_ptr<serial_os::CommPort> Port() const { return CurrentHandle(); }
};

// Looks at done() every 10 ms until it holds or timeout passes.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::Sleep(10);
  }
  return true;
}

// The CPU time the process has used so far, user and kernel.
inline std::chrono::microseconds ProcessCpuTime() {
  FILETIME created{}, ended{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
}

template <typename F>
std::chrono::milliseconds TimeOf(F&& f) {
  const auto begin = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               begin);
}

}  // namespace kolt2::testing
