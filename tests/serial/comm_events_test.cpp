// Line events of the serial component on real pseudo-terminals, delivered to a window thread that
// the test plays itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/comm.h"
#include "tests/serial/pty.h"
#include "tests/serial/pump.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using testing::Pty;
using testing::Pump;

// Runs the serial component on the slave end of a pseudo-terminal while the test body works the
// far end through pty_ and plays the window thread. Deliveries go to pump_'s dispatcher and run
// when the test pumps it, so the handlers append to log_ on the test's own thread. A test sets its
// handlers, opens the port, causes traffic or a hang-up, pumps until an expected name is logged
// and then checks the log. close_begun_ has to be set just before Close, as it is what makes Log
// count later calls as wrong.
class CommEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comm_.SetDeviceName(pty_.slave_path());
    comm_.SetDispatcher(pump_.dispatcher());
  }

  // Every handler appends its name; OnComStatEvent also keeps the mask and status it got.
  void LogAllHandlers() {
    // The name is kept as a bare pointer, which is fine for the string literals passed here but
    // not for a temporary string.
    const auto logger = [this](const char* name) {
      return [this, name](TThreadComm* sender) {
        EXPECT_EQ(sender, &comm_);
        Log(name);
      };
    };
    comm_.OnBreak = logger("Break");
    comm_.OnCts = logger("Cts");
    comm_.OnDsr = logger("Dsr");
    comm_.OnRing = logger("Ring");
    comm_.OnRlsd = logger("Rlsd");
    comm_.OnRxFlag = logger("RxFlag");
    comm_.OnTxEmpty = logger("TxEmpty");
    comm_.OnError = [this](TThreadComm*, std::int32_t) { Log("Error"); };
    comm_.OnRxChar = [this](TThreadComm*, std::uint32_t count) {
      EXPECT_GT(count, 0u);
      Log("RxChar");
    };
    // Both lists grow by one for each event, so the same index in masks_ and statuses_ belongs to
    // the same delivery.
    comm_.OnComStatEvent = [this](TThreadComm*, std::uint32_t mask, CommStatus status) {
      masks_.push_back(mask);
      statuses_.push_back(status);
      Log("ComStat");
    };
  }
  void Log(const char* name) {
    // log_ and the counters have no lock; they rely on this check holding, that handlers run on
    // the window thread alone.
    EXPECT_EQ(std::this_thread::get_id(), window_thread_) << name;
    if (close_begun_) ++calls_after_close_;
    log_.push_back(name);
  }
  bool Logged(const std::string& name) const {
    return std::find(log_.begin(), log_.end(), name) != log_.end();
  }

  Pty pty_;
  Pump pump_;
  // Declared after pty_ and pump_, so it is destroyed before them, while its device and dispatcher
  // still exist.
  TComm comm_;
  const std::thread::id window_thread_ = std::this_thread::get_id();
  std::vector<std::string> log_;
  std::vector<std::uint32_t> masks_;
  std::vector<CommStatus> statuses_;
  bool close_begun_ = false;
  int calls_after_close_ = 0;
};

TEST_F(CommEventsTest, HangUpCallsTheLineHandlersInTableOrderThenComStat) {
  LogAllHandlers();
  comm_.Open();
  pty_.HangUp();
  // ComStat comes last in a delivery, so once it is logged the line handlers of that event have
  // run too.
  ASSERT_TRUE(pump_.RunUntil([&] { return Logged("ComStat"); }));
  EXPECT_EQ(log_, (std::vector<std::string>{"Cts", "Dsr", "Rlsd", "ComStat"}));
  EXPECT_EQ(masks_.at(0), kEvCts | kEvDsr | kEvRlsd);
}

TEST_F(CommEventsTest, ReceivedBytesEventCharacterAndDrainedOutput) {
  LogAllHandlers();
  comm_.EventChars().SetEvtChar('\r');
  comm_.Open();
  pty_.Send("OK\r");
  ASSERT_TRUE(pump_.RunUntil([&] { return Logged("RxFlag"); }));
  EXPECT_TRUE(Logged("RxChar"));
  // With no handler reading them, the bytes stay queued for Read.
  char buffer[8];
  EXPECT_EQ(comm_.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "OK\r");

  log_.clear();
  comm_.Write("x", 1);
  ASSERT_TRUE(pump_.RunUntil([&] { return Logged("TxEmpty"); }));
  EXPECT_EQ(log_, (std::vector<std::string>{"TxEmpty", "ComStat"}));
}

TEST_F(CommEventsTest, RxCharWithAQueueAlreadyEmptiedCallsOnlyComStat) {
  LogAllHandlers();
  comm_.Open();
  pty_.Send("abc");
  ASSERT_TRUE(pump_.WaitForPost());  // handed over, not yet run
  // The reader thread gets there first.
  std::int32_t queued = 0;
  // The post may come before all three bytes are in. Polling for up to about three seconds makes
  // sure the Read below empties the queue, or RxChar would rightly be called.
  for (int i = 0; i < 3000 && queued < 3; ++i) {
    queued = comm_.InQueCount();
    if (queued < 3) std::this_thread::sleep_for(1ms);
  }
  char buffer[3];
  ASSERT_EQ(comm_.Read(buffer, 3), 3);
  ASSERT_TRUE(pump_.RunUntil([&] { return Logged("ComStat"); }));
  EXPECT_FALSE(Logged("RxChar"));
  EXPECT_TRUE(masks_.at(0) & kEvRxChar);
  // The status is taken when the delivery runs, not when it was posted: the mask still has the
  // RxChar bit, but the count is already 0 and OnRxChar is skipped.
  EXPECT_EQ(statuses_.at(0).cbInQue, 0u);
}

TEST_F(CommEventsTest, CloseCarriesOutADeliveryAlreadyHandedOverWithoutHandlers) {
  LogAllHandlers();
  comm_.Open();
  pty_.Send("abc");
  ASSERT_TRUE(pump_.WaitForPost());
  close_begun_ = true;
  comm_.Close();  // must not wait for ever for the event thread, which waits for us
  EXPECT_FALSE(comm_.Enabled());
  pump_.dispatcher()->RunPending();
  EXPECT_TRUE(log_.empty());
}

TEST_F(CommEventsTest, CloseDuringABurstOfEventsCallsNoHandlerAfterwards) {
  LogAllHandlers();
  comm_.Open();
  std::atomic<bool> stop{false};
  Pty& pty = pty_;
  std::thread machine([&] {
    while (!stop.load()) {
      pty.Send("burst");
      std::this_thread::sleep_for(200us);
    }
  });
  std::string drained;
  ASSERT_TRUE(pump_.RunUntil([&] {
    char buffer[256];
    // Keeps the count between 0 and the buffer size: 300 becomes 256, and a negative result
    // becomes 0 instead of a huge unsigned length.
    const std::int32_t queued = std::clamp<std::int32_t>(comm_.InQueCount(), 0, sizeof buffer);
    const std::int32_t n = comm_.Read(buffer, static_cast<std::uint32_t>(queued));
    if (n > 0) drained.append(buffer, static_cast<std::size_t>(n));
    return log_.size() > 20;
  }));
  close_begun_ = true;
  comm_.Close();
  // The condition is never true, so this simply pumps for 50 ms, with the machine still sending,
  // to let a late delivery show itself.
  pump_.RunUntil([] { return false; }, 50ms);
  stop = true;
  machine.join();
  EXPECT_EQ(calls_after_close_, 0);
  EXPECT_FALSE(comm_.Enabled());
}

TEST_F(CommEventsTest, HandlerMayCloseThePort) {
  LogAllHandlers();
  comm_.OnRxChar = [this](TThreadComm*, std::uint32_t) {
    Log("RxChar");
    // Set after Log, so that this call itself is not counted as one made after closing.
    close_begun_ = true;
    comm_.Close();
  };
  comm_.EventChars().SetEvtChar('\r');
  comm_.Open();
  pty_.Send("a\r");
  ASSERT_TRUE(pump_.RunUntil([&] { return !comm_.Enabled(); }));
  pump_.RunUntil([] { return false; }, 50ms);
  // The carriage return would also raise RxFlag, and ComStat would follow; closing inside RxChar
  // must cancel the remaining handlers of the delivery that is running.
  EXPECT_EQ(log_, std::vector<std::string>{"RxChar"});
  EXPECT_EQ(calls_after_close_, 0);
  // And the component is whole again for the next opening.
  close_begun_ = false;
  log_.clear();
  // Left in place, this handler would close the port again before RxFlag could be logged.
  comm_.OnRxChar = nullptr;
  comm_.Open();
  pty_.Send("\r");
  EXPECT_TRUE(pump_.RunUntil([&] { return Logged("RxFlag"); }));
}

TEST_F(CommEventsTest, ReopenedPortDeliversAgain) {
  LogAllHandlers();
  comm_.Open();
  comm_.Close();
  comm_.Open();
  pty_.Send("again");
  EXPECT_TRUE(pump_.RunUntil([&] { return Logged("RxChar"); }));
}

TEST_F(CommEventsTest, WithoutDispatcherEventsAreDroppedAndBytesStay) {
  LogAllHandlers();
  comm_.SetDispatcher(nullptr);
  comm_.Open();
  pty_.Send("data");
  std::int32_t queued = 0;
  for (int i = 0; i < 3000 && queued < 4; ++i) {
    queued = comm_.InQueCount();
    if (queued < 4) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(queued, 4);
  pty_.HangUp();
  // Gives the event thread time to notice the hang-up, so that an empty log means the event was
  // dropped rather than not yet seen.
  std::this_thread::sleep_for(50ms);
  comm_.Close();
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace kolt2
