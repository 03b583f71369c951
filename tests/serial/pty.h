// A pseudo-terminal for serial tests: the test holds the master side (the "machine"), the code
// under test opens the slave path like any serial device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"

namespace kolt2::testing {

class Pty {
 public:
  Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!master_.valid() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
      throw std::runtime_error("cannot create a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) {
      throw std::runtime_error("ptsname_r failed");
    }
    slave_path_ = name;
    // Holds the pty's number for the life of this object; see HangUp.
    keeper_ = OpenSlave();
    if (!keeper_.valid()) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  }

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_.get(); }

  // A second descriptor of the slave side, to look at (and change) the terminal's settings from
  // outside. Open it before the code under test opens the slave exclusively.
  UniqueFd OpenSlave() const {
    return UniqueFd(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }

  // Sends bytes to the port, as the machine would.
  void Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(master_.get(), bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd pfd{master_.get(), POLLOUT, 0};
        RetryOnEintr([&] { return ::poll(&pfd, 1, 1000); });
      } else if (!(n < 0 && errno == EINTR)) {
        throw std::runtime_error("write to pty master failed");
      }
    }
  }

  // Collects what the port sent until `count` bytes have come or `timeout` has passed.
  std::string Receive(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{master_.get(), POLLIN, 0};
      if (RetryOnEintr([&] { return ::poll(&pfd, 1, static_cast<int>(left.count())); }) <= 0) {
        break;
      }
      char buffer[4096];
      const ssize_t n = ::read(master_.get(), buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    return got;
  }

  // The machine goes away: the port sees a hang-up, and the slave path is gone, as an unplugged
  // device's node is. The slave descriptor kept here holds the pty's number meanwhile, so that
  // the kernel cannot give the path to another process's pty while the test may still use it.
  void HangUp() { master_.reset(); }

 private:
  UniqueFd master_;
  UniqueFd keeper_;
  std::string slave_path_;
};

}  // namespace kolt2::testing
