// The Linux back-end on real pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "serial/os/comm_port.h"
#include "serial/os/posix_interruptible_thread.h"
#include "serial/os/posix_open_error.h"
#include "tests/serial/pty.h"

namespace kolt2::serial_os {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Pty;

std::unique_ptr<CommPort> OpenOrDie(const std::string& name) {
  OpenError error;
  auto port = OpenCommPort(name, &error);
  EXPECT_NE(port, nullptr) << "errno " << error.code;
  return port;
}

std::string ReadText(CommPort& port, std::uint32_t count) {
  std::string out(count, '\0');
  out.resize(port.Read(out.data(), count).bytes);
  return out;
}

class PosixPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = OpenOrDie(pty_.slave_path());
    ASSERT_NE(port_, nullptr);
    // Reads return what is queued at once unless a test says otherwise.
    port_->SetCommTimeouts(CommTimeouts{kMaxDword, 0, 0, 0, 0});
  }
  // Waits until the port has queued at least n bytes.
  std::uint32_t WaitQueued(std::uint32_t n) {
    CommStatus status{};
    const auto deadline = Clock::now() + 3s;
    do {
      port_->ClearCommError(nullptr, &status);
      if (status.cbInQue >= n) break;
      std::this_thread::sleep_for(1ms);
    } while (Clock::now() < deadline);
    return status.cbInQue;
  }

  Pty pty_;
  std::unique_ptr<CommPort> port_;
};

TEST(PosixOpenTest, OpensOnlyExistingDevicesOnceAtATime) {
  OpenError error;
  EXPECT_EQ(OpenCommPort("/nonexistent/ttyS99", &error), nullptr);
  EXPECT_EQ(error, (OpenError{DeviceError::NotFound, ENOENT}));

  char file_name[] = "/tmp/kolt2-serial-XXXXXX";
  const int file = ::mkstemp(file_name);
  ASSERT_GE(file, 0);
  ::close(file);
  auto plain = OpenCommPort(file_name, &error);
  ::unlink(file_name);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(error, OpenError{});
  EXPECT_FALSE(plain->IsCharacterDevice());

  Pty pty;
  auto first = OpenOrDie(pty.slave_path());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsCharacterDevice());
  // Refused by the lock, or by the terminal's exclusive mode for a thread without the privilege to
  // override it: either way the same reason and code.
  EXPECT_EQ(OpenCommPort(pty.slave_path(), &error), nullptr);
  EXPECT_EQ(error, (OpenError{DeviceError::Busy, EBUSY}));
  first.reset();
  EXPECT_NE(OpenOrDie(pty.slave_path()), nullptr);
}

TEST(PosixOpenTest, EachErrnoOfAFailedOpenHasItsReason) {
  const struct {
    int error_number;
    DeviceError reason;
  } cases[] = {
      {0, DeviceError::None},
      {ENOENT, DeviceError::NotFound},
      {ENODEV, DeviceError::NotFound},
      {ENXIO, DeviceError::NotFound},
      {EACCES, DeviceError::PermissionDenied},
      {EPERM, DeviceError::PermissionDenied},
      {EBUSY, DeviceError::Busy},
      {ENOTTY, DeviceError::NotSerialPort},
      {EIO, DeviceError::Other},
      {EMFILE, DeviceError::Other},
      {EAGAIN, DeviceError::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenErrorFromErrno(c.error_number), (OpenError{c.reason, c.error_number}))
        << c.error_number;
  }
}

TEST_F(PosixPortTest, EveryByteValuePassesUnchangedBothWays) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // The terminal keeps its XON/XOFF flow control, which consumes those two bytes.
    if (b != 0x11 && b != 0x13) all.push_back(static_cast<char>(b));
  }
  pty_.Send(all + "\r\n\r");
  const auto expected_size = static_cast<std::uint32_t>(all.size() + 3);
  ASSERT_EQ(WaitQueued(expected_size), expected_size);
  EXPECT_EQ(ReadText(*port_, expected_size), all + "\r\n\r");

  const CommPort::Transfer sent = port_->Write(all.data(), static_cast<std::uint32_t>(all.size()));
  EXPECT_EQ(sent.bytes, all.size());
  EXPECT_EQ(sent.error, 0);
  EXPECT_EQ(pty_.Receive(all.size()), all);
}

// Closing purges the port: on a pseudo-terminal that must not take back what was just written,
// which the kernel hands to the far end a moment later (on a loaded machine, often after the
// purge). Many rounds, as one round rarely meets the moment.
TEST_F(PosixPortTest, PurgingOutputKeepsWhatWasWrittenToAPseudoTerminal) {
  const std::string command = "\x1B.C1;0;:";
  std::string expected;
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(port_->Write(command.data(), static_cast<std::uint32_t>(command.size())).bytes,
              command.size());
    port_->PurgeComm(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    expected += command;
  }
  EXPECT_EQ(pty_.Receive(expected.size()), expected);
}

TEST_F(PosixPortTest, ReadWaitsForTheTotalTimeoutWithWhatHasArrived) {
  port_->SetCommTimeouts(CommTimeouts{kMaxDword, 0, 300, 0, 0});
  pty_.Send("ab");
  auto later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    pty_.Send("c");
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadText(*port_, 10), "abc");
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  later.get();

  // All requested bytes present: no waiting.
  pty_.Send("xyz");
  ASSERT_EQ(WaitQueued(3), 3u);
  const auto again = Clock::now();
  EXPECT_EQ(ReadText(*port_, 3), "xyz");
  EXPECT_LT(Clock::now() - again, 200ms);
}

TEST_F(PosixPortTest, PurgeEndsAReadWithoutDeadline) {
  port_->SetCommTimeouts(CommTimeouts{0, 0, 0, 0, 0});  // waits until the count has arrived
  auto reader = std::async(std::launch::async, [&] {
    char buffer[8];
    return port_->Read(buffer, sizeof buffer);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  port_->PurgeComm(kPurgeRxAbort);
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  const CommPort::Transfer result = reader.get();
  EXPECT_EQ(result.bytes, 0u);
  EXPECT_EQ(result.error, ECANCELED);
}

TEST_F(PosixPortTest, InputQueueHoldsItsSizeAndTheRestWaitsWithTheDriver) {
  ASSERT_EQ(port_->SetupComm(100, 100), 0);
  EXPECT_EQ(port_->SetupComm(0, 100), EINVAL);
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>('A' + i % 26));
  pty_.Send(data);
  ASSERT_EQ(WaitQueued(100), 100u);
  std::this_thread::sleep_for(20ms);
  CommStatus status{};
  port_->ClearCommError(nullptr, &status);
  EXPECT_EQ(status.cbInQue, 100u);
  std::string got;
  while (got.size() < data.size()) {
    ASSERT_GT(WaitQueued(1), 0u);
    got += ReadText(*port_, 64);
  }
  EXPECT_EQ(got, data);
}

TEST_F(PosixPortTest, WaitReportsReceivedBytesEventCharAndDrainedOutput) {
  CommDcb dcb{};
  ASSERT_EQ(port_->GetCommState(dcb), 0);
  dcb.EvtChar = '\r';
  ASSERT_EQ(port_->SetCommState(dcb), 0);
  port_->SetCommMask(kEvRxChar | kEvRxFlag | kEvTxEmpty);

  std::uint32_t seen = 0;
  pty_.Send("OK\r");
  while ((seen & (kEvRxChar | kEvRxFlag)) != (kEvRxChar | kEvRxFlag)) {
    std::uint32_t events = 0;
    ASSERT_TRUE(port_->WaitCommEvent(&events));
    seen |= events;
  }
  EXPECT_EQ(seen & kEvTxEmpty, 0u);
  // The bytes stay queued for Read; the event was an edge, so the next wait blocks.
  EXPECT_EQ(ReadText(*port_, 10), "OK\r");

  port_->Write("x", 1);
  std::uint32_t events = 0;
  ASSERT_TRUE(port_->WaitCommEvent(&events));
  EXPECT_EQ(events, kEvTxEmpty);
}

TEST_F(PosixPortTest, MaskChangeAndAbortEndAWait) {
  port_->SetCommMask(kEvRxChar);
  auto waiter = std::async(std::launch::async, [&] {
    std::uint32_t events = 0;
    return port_->WaitCommEvent(&events);
  });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  port_->SetCommMask(0);
  EXPECT_FALSE(waiter.get());

  // An empty mask waits rather than failing at once (no thread may spin on it) ...
  waiter = std::async(std::launch::async, [&] {
    std::uint32_t events = 0;
    return port_->WaitCommEvent(&events);
  });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  // ... until the port is being closed: then every wait ends, also later ones.
  port_->AbortWaitCommEvent();
  EXPECT_FALSE(waiter.get());
  std::uint32_t events = 0;
  EXPECT_FALSE(port_->WaitCommEvent(&events));
}

TEST_F(PosixPortTest, PseudoTerminalActsAsNullModemUntilHangUp) {
  std::uint32_t status = 0;
  ASSERT_EQ(port_->GetCommModemStatus(&status), 0);
  EXPECT_EQ(status, kMsCtsOn | kMsDsrOn | kMsRlsdOn);
  EXPECT_EQ(port_->EscapeCommFunction(kSetDtr), 0);
  EXPECT_EQ(port_->EscapeCommFunction(kClrRts), 0);
  EXPECT_EQ(port_->EscapeCommFunction(kSetBreak), 0);
  EXPECT_EQ(port_->EscapeCommFunction(kClrBreak), 0);
  EXPECT_EQ(port_->EscapeCommFunction(7), EINVAL);

  port_->SetCommMask(kAllCommEvents);
  pty_.Send("last words");
  ASSERT_EQ(WaitQueued(10), 10u);
  pty_.HangUp();
  std::uint32_t seen = 0;
  while ((seen & (kEvCts | kEvDsr | kEvRlsd)) == 0) {
    std::uint32_t events = 0;
    ASSERT_TRUE(port_->WaitCommEvent(&events));
    seen |= events;
  }
  EXPECT_EQ(seen & (kEvCts | kEvDsr | kEvRlsd | kEvRing), kEvCts | kEvDsr | kEvRlsd);
  ASSERT_EQ(port_->GetCommModemStatus(&status), 0);
  EXPECT_EQ(status, 0u);

  // What came before the hang-up is still there; after it a read does not wait for more.
  port_->SetCommTimeouts(CommTimeouts{kMaxDword, 0, 1000, 0, 0});
  const auto start = Clock::now();
  EXPECT_EQ(ReadText(*port_, 64), "last words");
  EXPECT_LT(Clock::now() - start, 500ms);
  const CommPort::Transfer sent = port_->Write("x", 1);
  EXPECT_EQ(sent.bytes, 0u);
  EXPECT_NE(sent.error, 0);
  // The hang-up is reported once; the device no longer wakes anybody.
  auto waiter = std::async(std::launch::async, [&] {
    std::uint32_t events = 0;
    return port_->WaitCommEvent(&events);
  });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  port_->AbortWaitCommEvent();
  EXPECT_FALSE(waiter.get());
}

// CPU time a thread spends in WaitCommEvent over `span`, reporting events as they come. A wait
// that spins (on a level-triggered condition it cannot clear) shows up here even though it never
// returns.
std::chrono::nanoseconds WaiterCpu(CommPort& port, std::uint32_t mask,
                                   std::chrono::milliseconds span) {
  port.SetCommMask(mask);
  std::thread waiter([&] {
    std::uint32_t events = 0;
    while (port.WaitCommEvent(&events)) {
    }
  });
  clockid_t clock{};
  EXPECT_EQ(pthread_getcpuclockid(waiter.native_handle(), &clock), 0);
  const auto cpu = [&] {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  std::this_thread::sleep_for(20ms);  // events already due are reported first
  const auto before = cpu();
  std::this_thread::sleep_for(span);
  const auto used = cpu() - before;
  port.SetCommMask(mask);  // ends the wait in progress
  waiter.join();
  return used;
}

TEST_F(PosixPortTest, WaitsCostNoCpuOnQuietFullOrHungUpLines) {
  EXPECT_LT(WaiterCpu(*port_, kAllCommEvents, 200ms), 10ms) << "quiet line";

  // The input queue is full and more bytes wait with the driver: readable stays true.
  ASSERT_EQ(port_->SetupComm(16, 16), 0);
  pty_.Send(std::string(100, 'z'));
  ASSERT_EQ(WaitQueued(16), 16u);
  EXPECT_LT(WaiterCpu(*port_, kAllCommEvents, 200ms), 10ms) << "full queue";

  // After a hang-up poll reports POLLHUP for good.
  pty_.HangUp();
  EXPECT_LT(WaiterCpu(*port_, kAllCommEvents, 200ms), 10ms) << "hung up";
  // What the port had queued is still delivered. (The kernel drops what the port had not yet
  // taken from a pseudo-terminal when its master closes.)
  EXPECT_EQ(ReadText(*port_, 64), std::string(16, 'z'));
}

TEST_F(PosixPortTest, XoffHoldsOutputUntilXon) {
  port_->SetCommTimeouts(CommTimeouts{kMaxDword, 0, 0, 0, 100});
  ASSERT_EQ(port_->EscapeCommFunction(kSetXoff), 0);
  CommStatus status{};
  port_->ClearCommError(nullptr, &status);
  EXPECT_TRUE(status.fXoffHold);
  const auto start = Clock::now();
  EXPECT_EQ(port_->Write("held", 4).bytes, 0u);  // the write time-out ends it
  EXPECT_GE(Clock::now() - start, 90ms);
  ASSERT_EQ(port_->EscapeCommFunction(kSetXon), 0);
  EXPECT_EQ(port_->Write("sent", 4).bytes, 4u);
  EXPECT_EQ(pty_.Receive(4), "sent");
}

TEST(InterruptibleThreadTest, StopEndsACallBlockedInTheKernel) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Many short lives, so that some stops land before the body has entered read().
  for (int i = 0; i < 50; ++i) {
    std::atomic<int> interrupted{0};
    InterruptibleThread thread([&](const std::atomic<bool>& stop) {
      char byte;
      while (!stop.load()) {
        if (::read(fds[0], &byte, 1) < 0 && errno == EINTR) ++interrupted;
      }
    });
    if (i % 2 == 0) std::this_thread::sleep_for(1ms);
    thread.Stop();
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kolt2::serial_os
