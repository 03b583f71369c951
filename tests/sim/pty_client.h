// The tool's side of a simulated cutter on a pty: opens the slave in raw mode, as the serial
// component and the USB printer stand-in do, and reads with poll() and a deadline so that a test
// never hangs on a machine that stays silent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"

namespace kolt2::sim::testing {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class PtyClient {
 public:
  struct Received {
    std::string bytes;
    int reads = 0;             // read() calls that returned data
    bool line_closed = false;  // the pty reported a hang-up (EOF, EIO or POLLHUP)
  };

  // `set_raw` false opens the slave as the USB printer stand-in is opened: plain read and write,
  // no termios, relying on the server's raw mode.
  explicit PtyClient(const std::string& path, bool set_raw = true)
      : fd_(RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); })) {
    if (!fd_) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    if (!set_raw) return;
    termios attributes{};
    ::tcgetattr(fd_.get(), &attributes);
    ::cfmakeraw(&attributes);
    ::tcsetattr(fd_.get(), TCSANOW, &attributes);
  }

  int fd() const { return fd_.get(); }

  void Write(std::string_view bytes) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to pty");
  }

  // Reads until `done(bytes)` holds, the line hangs up, or `limit` has passed.
  template <typename Done>
  Received ReadUntil(Done done, milliseconds limit = milliseconds(2000)) {
    Received got;
    const auto deadline = Clock::now() + limit;
    char buffer[65536];
    while (!done(got.bytes)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_.get(), POLLIN, 0};
      const int ready = RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); });
      if (ready <= 0) break;
      if (p.revents & POLLIN) {
        const ssize_t n = RetryOnEintr([&] { return ::read(fd_.get(), buffer, sizeof buffer); });
        if (n > 0) {
          got.bytes.append(buffer, static_cast<std::size_t>(n));
          ++got.reads;
          continue;
        }
        got.line_closed = true;  // 0 or EIO: the master is gone
        break;
      }
      if (p.revents & (POLLHUP | POLLERR)) {
        got.line_closed = true;
        break;
      }
    }
    return got;
  }

  // Bytes up to and including the first "\r" (and a "\n" right behind it when `crlf`).
  Received ReadLine(bool crlf = false, milliseconds limit = milliseconds(2000)) {
    return ReadUntil(
        [crlf](const std::string& bytes) {
          return crlf ? bytes.find("\r\n") != std::string::npos
                      : bytes.find('\r') != std::string::npos;
        },
        limit);
  }

  // Everything that arrives within `span`.
  Received ReadFor(milliseconds span) {
    return ReadUntil([](const std::string&) { return false; }, span);
  }

  // Writes a query and returns its reply line without the "\r".
  std::string Ask(std::string_view query) {
    Write(query);
    std::string line = ReadLine().bytes;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  UniqueFd fd_;
};

}  // namespace kolt2::sim::testing
