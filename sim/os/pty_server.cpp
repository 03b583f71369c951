#include "sim/os/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>

#include "common/os/eintr.h"

namespace kolt2::sim {
namespace {

using Clock = std::chrono::steady_clock;

// The one place where a failed system call becomes an exception.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int PollTimeoutMs(Clock::time_point now, Clock::time_point due) {
  if (due <= now) return 0;
  // Rounded up, so that the thread never wakes early and spins until the due time.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// The simulator stands in for a machine with a processor of its own, which answers in the same
// time however busy the computer is. The serving thread asks for the priority the tool's reader
// thread asks for, so that a loaded test machine delays the answers less; a process that may
// not raise it keeps the normal one.
void RaiseServingPriority() {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
}

}  // namespace

PtyServer::PtyServer(Machine& machine, PtyServerOptions options)
    : machine_(machine), shaper_(options.line_end, options.timings) {
  master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_) ThrowErrno("posix_openpt");
  if (::grantpt(master_.get()) != 0) ThrowErrno("grantpt");
  if (::unlockpt(master_.get()) != 0) ThrowErrno("unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) ThrowErrno("ptsname_r");
  slave_path_ = name.data();

  // Raw mode set through the master applies to the pair: no "\r" to "\n" translation, no echo,
  // no line buffering, so the bytes on both sides are exactly the bytes written.
  termios attributes{};
  if (::tcgetattr(master_.get(), &attributes) != 0) ThrowErrno("tcgetattr");
  ::cfmakeraw(&attributes);
  if (::tcsetattr(master_.get(), TCSANOW, &attributes) != 0) ThrowErrno("tcsetattr");

  const int flags = ::fcntl(master_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    ThrowErrno("fcntl(O_NONBLOCK)");
  }
  own_slave_.reset(
      RetryOnEintr([&] { return ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }));
  if (!own_slave_) ThrowErrno("open pty slave");
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) ThrowErrno("eventfd");

  thread_ = std::thread([this] { Serve(); });
}

PtyServer::~PtyServer() {
  Stop();
}

void PtyServer::PublishLink(const std::filesystem::path& link) {
  namespace fs = std::filesystem;
  const fs::file_status status = fs::symlink_status(link);
  if (fs::exists(status)) {
    if (!fs::is_symlink(status)) {
      throw fs::filesystem_error("not a symbolic link, left alone", link,
                                 std::make_error_code(std::errc::file_exists));
    }
    fs::remove(link);
  }
  fs::create_symlink(slave_path_, link);
  link_ = link;
}

void PtyServer::Wake() {
  const std::uint64_t one = 1;
  // A full counter already guarantees a wake-up, so a failed write needs no handling.
  [[maybe_unused]] const ssize_t n = RetryOnEintr([&] { return ::write(wake_.get(), &one, 8); });
}

void PtyServer::HangUp() {
  std::unique_lock lock(hang_up_mutex_);
  if (line_down_ || !thread_.joinable()) return;
  hang_up_requested_.store(true, std::memory_order_release);
  Wake();
  // The serving thread answers within one pass of its loop; the bound only guards against a
  // thread that is gone.
  hang_up_done_.wait_for(lock, std::chrono::seconds(5), [this] { return line_down_; });
}

void PtyServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  stop_requested_.store(true, std::memory_order_release);
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  master_.reset();
  if (!link_.empty()) {
    std::error_code error;
    if (std::filesystem::read_symlink(link_, error) == slave_path_) {
      std::filesystem::remove(link_, error);
    }
    link_.clear();
  }
}

void PtyServer::CloseLine() {
  // Announced before the close, so that anyone who has seen the tool's side hang up also sees
  // IsHungUp() true.
  hung_up_.store(true, std::memory_order_release);
  master_.reset();
  {
    std::lock_guard lock(hang_up_mutex_);
    line_down_ = true;
  }
  hang_up_done_.notify_all();
}

void PtyServer::Serve() {
  RaiseServingPriority();
  // Each chunk is due its delay after the chunk before it was due (or after it was made, when
  // that is later), as on the vendor USB devices. Counted from when the chunk before was written
  // instead, every late wake-up of this thread on a loaded machine would stretch the rest of the
  // reply: a dripped line took half as long again as it should.
  struct TimedChunk {
    Chunk chunk;
    Clock::time_point due;
  };
  std::deque<TimedChunk> outgoing;
  std::size_t outgoing_bytes = 0;
  std::size_t head_written = 0;  // bytes of outgoing.front() already written
  std::array<char, 4096> input{};

  const auto drop_head = [&] {
    outgoing_bytes -= outgoing.front().chunk.bytes.size();
    outgoing.pop_front();
    head_written = 0;
  };

  while (!stop_requested_.load(std::memory_order_acquire)) {
    if (hang_up_requested_.load(std::memory_order_acquire) && master_) {
      CloseLine();
      outgoing.clear();
      outgoing_bytes = 0;
    }

    const Clock::time_point now = Clock::now();
    const bool head_ready = master_ && !outgoing.empty() && outgoing.front().due <= now;
    std::array<pollfd, 2> fds{};
    fds[0] = pollfd{wake_.get(), POLLIN, 0};
    nfds_t count = 1;
    if (master_) {
      fds[1] = pollfd{master_.get(), static_cast<short>(POLLIN | (head_ready ? POLLOUT : 0)), 0};
      count = 2;
    }
    const int timeout =
        master_ && !outgoing.empty() && !head_ready ? PollTimeoutMs(now, outgoing.front().due) : -1;
    if (RetryOnEintr([&] { return ::poll(fds.data(), count, timeout); }) < 0) break;

    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t n =
          RetryOnEintr([&] { return ::read(wake_.get(), &value, sizeof value); });
      continue;  // look at the stop and hang-up requests first
    }
    if (!master_) continue;

    if (fds[1].revents & POLLIN) {
      const ssize_t n =
          RetryOnEintr([&] { return ::read(master_.get(), input.data(), input.size()); });
      if (n > 0) {
        for (const std::string& reply :
             machine_.Receive(std::string_view(input.data(), static_cast<std::size_t>(n)))) {
          const Clock::time_point made = Clock::now();
          for (Chunk& chunk : shaper_.Shape(reply)) {
            if (outgoing_bytes + chunk.bytes.size() > kMaxPendingBytes) break;
            const Clock::time_point after =
                outgoing.empty() ? made : std::max(outgoing.back().due, made);
            const Clock::time_point due = after + chunk.delay;
            outgoing_bytes += chunk.bytes.size();
            outgoing.push_back(TimedChunk{std::move(chunk), due});
          }
        }
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // With our own slave descriptor open this only happens when the line was hung up from
      // outside; polling on would return at once for ever.
      CloseLine();
      outgoing.clear();
      outgoing_bytes = 0;
      continue;
    }

    // Write whatever is due. A chunk that does not fit into the pty buffer is finished when
    // poll() reports room again.
    while (master_ && !outgoing.empty() && outgoing.front().due <= Clock::now()) {
      Chunk& head = outgoing.front().chunk;
      if (head.bytes.size() > head_written) {
        const ssize_t n = RetryOnEintr([&] {
          return ::write(master_.get(), head.bytes.data() + head_written,
                         head.bytes.size() - head_written);
        });
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          drop_head();  // the line cannot take it; go on with the next reply
          continue;
        }
        head_written += static_cast<std::size_t>(n);
        if (head_written < head.bytes.size()) break;
      }
      if (head.hang_up_after) {
        CloseLine();
        outgoing.clear();
        outgoing_bytes = 0;
        break;
      }
      drop_head();
    }
  }
}

}  // namespace kolt2::sim
