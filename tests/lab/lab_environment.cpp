/*
 * Looks up the lab guest's settings and waits on what happens in it, through kernel device events
 * or by timing a program. Event messages are read only to empty the socket: a wake-up prompts
 * another test of the caller's condition, whatever the message said. The socket queues events from
 * construction on, so one that comes before the wait still wakes it.
 */
#include "tests/lab/lab_environment.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/os/eintr.h"

namespace kolt2::lab {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) +
                             " is not set: this program runs inside the lab guest (lab/run.sh)");
  }
  return value;
}

DeviceEvents::DeviceEvents() {
  // Non-blocking, because WaitUntil drains the queue until recv finds nothing; a blocking socket
  // would hang there past the bound.
  socket_.reset(
      ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
  if (!socket_) throw std::system_error(errno, std::generic_category(), "uevent socket");
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;  // the kernel's own events; there is no udev in the guest
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::system_error(errno, std::generic_category(), "uevent bind");
}

bool DeviceEvents::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so a stream of unrelated events cannot stretch the wait.
  const auto deadline = Clock::now() + bound;
  std::array<char, 8192> message{};
  for (;;) {
    // Tested ahead of the time check, so a zero bound still gets one test, and a poll that times
    // out is followed by a last one.
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{socket_.get(), POLLIN, 0};
    if (RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); }) < 0) return done();
    // Drain every queued event; the condition is tested once per batch.
    while (::recv(socket_.get(), message.data(), message.size(), 0) > 0) {
    }
  }
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::chrono::milliseconds> TimeAfter(const std::function<void()>& program,
                                                   const std::function<bool()>& begun) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> ended{false};
  Clock::time_point end;
  std::thread run([&] {
    program();
    // Stored before the flag is set, and read only after the join, so this plain variable needs no
    // lock.
    end = Clock::now();
    ended = true;
  });
  std::optional<Clock::time_point> start;
  while (!ended) {
    if (!start && begun()) start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.join();
  if (!start) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - *start);
}

}  // namespace kolt2::lab
