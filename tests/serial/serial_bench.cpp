// Measurements of the serial component on a pseudo-terminal (run by hand, not by ctest):
//  1. throughput of TComm::Write and TComm::Read against plain write()/read() on the same
//     terminal, in one run;
//  2. CPU used by an open port on a quiet line.
//
// Usage: kolt2_serial_bench [--megabytes N] [--quiet-seconds S]
// The component runs as in the application: all nine events monitored and delivered to a window
// thread (here a thread serving the dispatcher), no handlers assigned.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "serial/comm.h"
#include "serial/window_dispatcher.h"
#include "tests/serial/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using kolt2::testing::Pty;

constexpr std::size_t kChunk = 4096;

// A window thread for the dispatcher: runs deliveries whenever one is handed over.
class WindowThread {
 public:
  WindowThread()
      : dispatcher_([this] {
          std::lock_guard lock(mutex_);
          ++posted_;
          cv_.notify_one();
        }),
        thread_([this] { Run(); }) {}
  ~WindowThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      cv_.notify_one();
    }
    thread_.join();
  }
  kolt2::WindowDispatcher* dispatcher() { return &dispatcher_; }
  // Runs f on the window thread and waits for it (Open and Close belong there).
  void Call(const std::function<void()>& f) {
    std::atomic<bool> never{false};
    std::thread worker([&] { dispatcher_.RunAndWait(f, never); });
    worker.join();
  }
  std::uint64_t deliveries() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || posted_ != served_; });
      if (stop_) return;
      served_ = posted_;
      lock.unlock();
      dispatcher_.RunPending();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t posted_ = 0;
  std::uint64_t served_ = 0;
  bool stop_ = false;
  kolt2::WindowDispatcher dispatcher_;
  std::thread thread_;
};

// The machine's side: sends total bytes into the master as fast as the terminal takes them.
void MachineSends(int master, std::size_t total) {
  std::vector<char> chunk(kChunk, 'm');
  std::size_t sent = 0;
  while (sent < total) {
    const ssize_t n = ::write(master, chunk.data(), std::min(chunk.size(), total - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{master, POLLOUT, 0};
      kolt2::RetryOnEintr([&] { return ::poll(&pfd, 1, 1000); });
    } else if (!(n < 0 && errno == EINTR)) {
      std::fprintf(stderr, "machine: write failed: %s\n", std::strerror(errno));
      return;
    }
  }
}

// The machine's side: takes total bytes out of the master.
void MachineReceives(int master, std::size_t total) {
  std::vector<char> chunk(65536);
  std::size_t got = 0;
  while (got < total) {
    const ssize_t n = ::read(master, chunk.data(), chunk.size());
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{master, POLLIN, 0};
      kolt2::RetryOnEintr([&] { return ::poll(&pfd, 1, 1000); });
    } else if (!(n < 0 && errno == EINTR)) {
      std::fprintf(stderr, "machine: read failed: %s\n", std::strerror(errno));
      return;
    }
  }
}

double MegabytesPerSecond(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Times receive(total) while the machine sends total bytes.
double TimeReceive(Pty& pty, std::size_t total, const std::function<void(std::size_t)>& receive) {
  const auto start = Clock::now();
  std::thread machine([&] { MachineSends(pty.master(), total); });
  receive(total);
  const auto took = Clock::now() - start;
  machine.join();
  return MegabytesPerSecond(total, took);
}

double TimeSend(Pty& pty, std::size_t total, const std::function<void(std::size_t)>& send) {
  const auto start = Clock::now();
  std::thread machine([&] { MachineReceives(pty.master(), total); });
  send(total);
  machine.join();
  return MegabytesPerSecond(total, Clock::now() - start);
}

void RawReceive(int fd, std::size_t total) {
  std::vector<char> buffer(kChunk);
  std::size_t got = 0;
  while (got < total) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), total - got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLIN, 0};
      kolt2::RetryOnEintr([&] { return ::poll(&pfd, 1, 1000); });
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void RawSend(int fd, std::size_t total) {
  std::vector<char> buffer(kChunk, 's');
  std::size_t sent = 0;
  while (sent < total) {
    const ssize_t n = ::write(fd, buffer.data(), std::min(buffer.size(), total - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      kolt2::RetryOnEintr([&] { return ::poll(&pfd, 1, 1000); });
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void CommReceive(kolt2::TComm& comm, std::size_t total) {
  std::vector<char> buffer(kChunk);
  std::size_t got = 0;
  while (got < total) {
    const auto want = static_cast<std::uint32_t>(std::min(buffer.size(), total - got));
    const std::int32_t n = comm.Read(buffer.data(), want);
    if (n < 0) return;
    got += static_cast<std::size_t>(n);
  }
}

void CommSend(kolt2::TComm& comm, std::size_t total) {
  std::vector<char> buffer(kChunk, 's');
  std::size_t sent = 0;
  while (sent < total) {
    const auto count = static_cast<std::uint32_t>(std::min(buffer.size(), total - sent));
    const std::int32_t n = comm.Write(buffer.data(), count);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 64;
  int quiet_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0)
      megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--quiet-seconds") == 0) quiet_seconds = std::atoi(argv[i + 1]);
  }
  const std::size_t total = std::max<std::size_t>(megabytes, 1) * 1000 * 1000;
  constexpr int kRounds = 9;

  WindowThread window;
  Pty pty;
  kolt2::TComm comm;
  comm.SetDeviceName(pty.slave_path());
  comm.SetDispatcher(window.dispatcher());

  // Each round measures the component and the plain calls back to back, in alternating order, so
  // both see the same load on the machine; the figure is the median of the per-round ratios.
  std::vector<double> raw_in, comm_in, raw_out, comm_out, in_ratios, out_ratios;
  for (int round = 0; round < kRounds; ++round) {
    double round_comm_in = 0, round_comm_out = 0, round_raw_in = 0, round_raw_out = 0;
    const auto measure_comm = [&] {
      window.Call([&] { comm.Open(); });
      if (!comm.Enabled()) {
        std::fprintf(stderr, "cannot open %s\n", pty.slave_path().c_str());
        std::exit(1);
      }
      round_comm_in = TimeReceive(pty, total, [&](std::size_t n) { CommReceive(comm, n); });
      round_comm_out = TimeSend(pty, total, [&](std::size_t n) { CommSend(comm, n); });
      window.Call([&] { comm.Close(); });
    };
    const auto measure_raw = [&] {
      // The terminal stays in the raw mode the component put it in.
      kolt2::UniqueFd raw(::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
      round_raw_in = TimeReceive(pty, total, [&](std::size_t n) { RawReceive(raw.get(), n); });
      round_raw_out = TimeSend(pty, total, [&](std::size_t n) { RawSend(raw.get(), n); });
    };
    if (round == 0) measure_comm();  // puts the terminal into raw mode before the first raw run
    if (round % 2 == 0) {
      measure_comm();
      measure_raw();
    } else {
      measure_raw();
      measure_comm();
    }
    comm_in.push_back(round_comm_in);
    comm_out.push_back(round_comm_out);
    raw_in.push_back(round_raw_in);
    raw_out.push_back(round_raw_out);
    in_ratios.push_back(round_comm_in / round_raw_in);
    out_ratios.push_back(round_comm_out / round_raw_out);
  }
  const double in_ratio = Median(in_ratios);
  const double out_ratio = Median(out_ratios);
  std::printf("throughput over a pty, %zu MB per transfer, %d rounds (medians):\n", megabytes,
              kRounds);
  std::printf("  receive: TComm::Read %8.1f MB/s   read() %8.1f MB/s   ratio %.2f\n",
              Median(comm_in), Median(raw_in), in_ratio);
  std::printf("  send:    TComm::Write %7.1f MB/s   write() %7.1f MB/s   ratio %.2f\n",
              Median(comm_out), Median(raw_out), out_ratio);

  // An open port on a quiet line: the other end holds the terminal open and sends nothing.
  window.Call([&] { comm.Open(); });
  const std::uint64_t deliveries_before = window.deliveries();
  const double cpu_before = CpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(quiet_seconds));
  const double cpu = CpuSeconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t deliveries = window.deliveries() - deliveries_before;
  window.Call([&] { comm.Close(); });
  std::printf(
      "quiet open port: %.3f ms CPU in %.1f s (%.4f%% of one core), %llu event deliveries\n",
      cpu * 1000.0, wall, 100.0 * cpu / wall, static_cast<unsigned long long>(deliveries));
  return in_ratio >= 0.8 && out_ratio >= 0.8 ? 0 : 2;
}
