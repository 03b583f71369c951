// Counts the opens of device nodes through inotify: every open that succeeded, by any process,
// whether or not its descriptor is still held. Shows that code which should only look at sysfs
// opened nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "common/os/unique_fd.h"

namespace kolt2::test {

class OpenWatch {
 public:
  // Watches each path (links are followed to the node).
  explicit OpenWatch(const std::vector<std::string>& paths)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_TRUE(fd_) << "inotify_init1";
    for (const std::string& path : paths)
      EXPECT_GE(::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN), 0) << path;
  }

  // The opens seen since the watch began or since the last call.
  int Opens() {
    int opens = 0;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n <= 0) return opens;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace kolt2::test
