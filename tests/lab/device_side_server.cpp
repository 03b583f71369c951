/*
 * Plays the cutter's end of a line from one background thread: bytes read from the node go to the
 * Machine, and the replies it returns are shaped into chunks and written back before the next
 * read. The constructor has the node and the stop eventfd ready before that thread starts. Stop
 * sets a flag and signals the eventfd, which nothing drains, so it stays readable and cuts short
 * each later wait too.
 */
#include "tests/lab/device_side_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/os/eintr.h"

namespace kolt2::lab {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to come straight after the call that failed.
[[noreturn]] void Throw(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void MakeRawLine(int fd, const std::string& path) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) Throw("tcgetattr " + path);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw gives eight data bits and no parity but leaves stop bits and hardware flow control
  // as it found them.
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) Throw("tcsetattr " + path);
  // Whatever an earlier test left on the line is not part of this one.
  ::tcflush(fd, TCIOFLUSH);
}

}  // namespace

DeviceSideServer::DeviceSideServer(sim::Machine& machine, const std::string& devicePath,
                                   sim::LineEnd lineEnd)
    : machine_(machine), shaper_(lineEnd) {
  fd_.reset(RetryOnEintr(
      [&] { return ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd_) Throw("open " + devicePath);
  // The printer gadget's node is no terminal; tcgetattr would fail on it and end the constructor
  // with an exception.
  if (::isatty(fd_.get())) MakeRawLine(fd_.get(), devicePath);
  stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_) Throw("eventfd");
  thread_ = std::thread([this] { Serve(); });
}

DeviceSideServer::~DeviceSideServer() {
  Stop();
}

void DeviceSideServer::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  const std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  thread_.join();
  // Closed only after the join, since the thread uses this descriptor until it ends.
  fd_.reset();
}

bool DeviceSideServer::WaitFor(short events, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    if (stopping_.load()) return false;
    // Worked out afresh each round, so retries after an error use up the same bound instead of
    // restarting it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    std::array<pollfd, 2> fds{{{fd_.get(), events, 0}, {stop_.get(), POLLIN, 0}}};
    const int r =
        RetryOnEintr([&] { return ::poll(fds.data(), fds.size(), static_cast<int>(left)); });
    if (r < 0) return false;
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & events) return true;
    // A gadget whose host side is not configured (usblp detached, claim in progress) reports
    // an error for a moment; it is not ready, so wait for the rest of the bound.
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // poll reports error conditions unasked, so polling the node again at once would spin; this
      // pauses 10 ms on the stop descriptor alone.
      pollfd stop{stop_.get(), POLLIN, 0};
      if (RetryOnEintr([&] { return ::poll(&stop, 1, 10); }) != 0) return false;
    }
  }
}

void DeviceSideServer::WriteChunk(const std::string& bytes) {
  std::size_t done = 0;
  // One deadline covers the whole chunk: if a partial write comes after 1500 ms, the rest has 500
  // ms left.
  const auto deadline = Clock::now() + kWriteBound;
  while (done < bytes.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0 || !WaitFor(POLLOUT, left)) return;
    const ssize_t n =
        RetryOnEintr([&] { return ::write(fd_.get(), bytes.data() + done, bytes.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN) {
      return;
    }
  }
}

void DeviceSideServer::Serve() {
  std::array<char, 4096> buffer{};
  while (!stopping_.load()) {
    if (!WaitFor(POLLIN, std::chrono::hours(1))) continue;
    const ssize_t n = RetryOnEintr([&] { return ::read(fd_.get(), buffer.data(), buffer.size()); });
    if (n < 0 && errno != EAGAIN) {
      // A gadget whose host side is being reconfigured fails reads for a moment; do not spin.
      pollfd stop{stop_.get(), POLLIN, 0};
      RetryOnEintr([&] { return ::poll(&stop, 1, 10); });
    }
    if (n <= 0) continue;
    // Counted before the Machine sees the bytes, so the count grows even when no reply follows.
    received_.fetch_add(static_cast<std::size_t>(n));
    for (const std::string& reply :
         machine_.Receive(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      for (const sim::Chunk& chunk : shaper_.Shape(reply)) {
        if (chunk.delay.count() > 0) {
          pollfd stop{stop_.get(), POLLIN, 0};
          // Waiting on the eventfd instead of sleeping lets a stop end the delay; the remaining
          // chunks and replies are then abandoned.
          if (RetryOnEintr(
                  [&] { return ::poll(&stop, 1, static_cast<int>(chunk.delay.count())); }) != 0)
            return;
        }
        if (!chunk.bytes.empty()) WriteChunk(chunk.bytes);
      }
    }
  }
}

}  // namespace kolt2::lab
