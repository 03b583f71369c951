// Retry a system call that was interrupted by a signal.
#pragma once

#include <cerrno>

namespace kolt2 {

template <typename F>
auto RetryOnEintr(F&& call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace kolt2
