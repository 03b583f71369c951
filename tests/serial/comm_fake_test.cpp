// What a pseudo-terminal cannot show, with a scripted port behind the seam: refused settings,
// time-outs, queue sizes and escape functions, real modem lines, line errors, any event mask.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "tests/serial/fake_comm_port.h"
#include "tests/serial/pump.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using testing::FakeComm;
using testing::FakeCommPort;
using testing::Pump;

// Puts the serial component on a scripted port, so a test can refuse a chosen call, post any event
// mask and read back what the component wrote. Whatever Open itself is to meet is set on next()
// beforehand; after that port() is scripted and inspected. Refusals come as exceptions, and
// ErrorOf turns them into their text, or an empty string when nothing was thrown, so a missing
// exception fails the comparison. Events reach the handlers only when the test runs the dispatcher
// through pump_.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// PortLock must be free again: another thread can take it.
bool LockIsFree(TThreadComm& comm) {
  // A call that threw without unlocking would leave the lock with the test's own thread, so the
  // try must come from another one. The async policy forces a real thread; a deferred call would
  // never report ready.
  return std::async(std::launch::async, [&] {
           comm.Lock();
           comm.Unlock();
           return true;
         }).wait_for(2s) == std::future_status::ready;
}

class CommFakeTest : public ::testing::Test {
 protected:
  void SetUp() override { comm_.SetDispatcher(pump_.dispatcher()); }
  FakeCommPort& next() { return *comm_.next_port; }
  // Still read after Close, for the masks that closing wrote.
  FakeCommPort& port() { return *comm_.port; }

  Pump pump_;
  FakeComm comm_;
};

TEST_F(CommFakeTest, AppliesTheSettingsAndKeepsWhatThePortOwns) {
  // This is the block the port holds before opening. Open must change its own fields within it; a
  // block built from zero would lose these flow control flags.
  CommDcb reported{};
  reported.fOutxCtsFlow = 1;
  reported.fRtsControl = kRtsControlHandshake;
  reported.fOutX = 1;
  reported.fInX = 1;
  reported.fBinary = 1;
  reported.fAbortOnError = 1;
  reported.fDtrControl = kDtrControlEnable;
  next().SetCommState(reported);
  comm_.SetOptions({coParityCheck, coNullStrip});
  comm_.Open();

  const CommDcb dcb = port().last_state();
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, kNoParity);
  EXPECT_EQ(dcb.StopBits, kOneStopBit);
  EXPECT_EQ(dcb.XonChar, 17);
  EXPECT_EQ(dcb.XoffChar, 19);
  EXPECT_EQ(dcb.XonLim, 1024);
  EXPECT_EQ(dcb.XoffLim, 1024);
  EXPECT_TRUE(dcb.fParity);
  EXPECT_TRUE(dcb.fNull);
  EXPECT_FALSE(dcb.fDsrSensitivity || dcb.fErrorChar || dcb.fTXContinueOnXoff);
  EXPECT_TRUE(dcb.fOutxCtsFlow && dcb.fOutX && dcb.fInX && dcb.fBinary && dcb.fAbortOnError);
  EXPECT_EQ(dcb.fRtsControl, kRtsControlHandshake);
  EXPECT_EQ(dcb.fDtrControl, kDtrControlEnable);

  const CommTimeouts timeouts = port().timeouts();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, kMaxDword);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1000u);
  // By the Win32 rule of bytes times multiplier plus constant, writing 100 bytes may take 200 ms,
  // while a read may take 1000 ms whatever its length.
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

  // An equal rate writes nothing; a new one reads, changes and writes the block once; a special
  // character is written again even when equal.
  const int writes = port().set_state_calls();
  comm_.SetBaudRate(br9600);
  EXPECT_EQ(port().set_state_calls(), writes);
  comm_.SetBaudRate(br256000);
  EXPECT_EQ(port().set_state_calls(), writes + 1);
  EXPECT_EQ(port().last_state().BaudRate, 256000u);
  comm_.EventChars().SetXOnChar(17);
  EXPECT_EQ(port().set_state_calls(), writes + 2);
}

TEST_F(CommFakeTest, MonitorEventsBecomeThePortsEventMask) {
  comm_.Open();
  // 511 is 2^9 - 1, a bit for each of the nine events. A complete Open sets the mask twice, the
  // first time before the time-outs and settings, which is why a refused Open in the tests below
  // shows a single 511.
  EXPECT_EQ(port().masks(), (std::vector<std::uint32_t>{511, 511}));
  comm_.Close();
  EXPECT_EQ(port().masks().back(), 0u) << "Close ends the pending wait with an empty mask";

  // Changed while the port is closed, so the new mask first reaches the port with the next Open.
  comm_.SetMonitorEvents({evRxChar, evCts, evTxEmpty});
  comm_.Open();
  EXPECT_EQ(port().masks().back(), kEvRxChar | kEvCts | kEvTxEmpty);
  comm_.Close();
  comm_.SetMonitorEvents({});
  comm_.Open();  // an empty mask: the event thread waits quietly until Close
  EXPECT_EQ(port().masks().back(), 0u);
  comm_.Close();
  EXPECT_FALSE(comm_.Enabled());
}

// Open goes through the event mask, the time-outs, the settings, the event thread and the queue
// sizes, in that order. A refusal raises at its own step and does not undo the earlier ones, so
// Enabled stays true and the caller still has a port to close.
TEST_F(CommFakeTest, RefusedSettingsRaiseAndLeaveTheDeviceOpen) {
  next().FailSetCommState(EIO);
  EXPECT_EQ(ErrorOf([&] { comm_.Open(); }), "Error updating DataControlBlock (Error: 5)");
  EXPECT_TRUE(comm_.Enabled());
  EXPECT_TRUE(LockIsFree(comm_));
  EXPECT_EQ(port().masks(), std::vector<std::uint32_t>{511}) << "no event thread was started";
  comm_.Close();
  EXPECT_FALSE(comm_.Enabled());

  // From a setter on an open port: the value is kept, the port stays open, the lock is free.
  comm_.Open();
  port().FailSetCommState(EINVAL);
  EXPECT_EQ(ErrorOf([&] { comm_.SetParity(paMark); }),
            "Error updating DataControlBlock (Error: 22)");
  // The setter stores the value before it writes to the port, so after a refusal the property and
  // the port's real setting can differ.
  EXPECT_EQ(comm_.Parity(), paMark);
  EXPECT_TRUE(comm_.Enabled());
  EXPECT_TRUE(LockIsFree(comm_));
  // The refusal set above is still in force for this second setter.
  EXPECT_EQ(ErrorOf([&] { comm_.EventChars().SetEvtChar('\n'); }),
            "Error updating DataControlBlock (Error: 22)");
}

TEST_F(CommFakeTest, RefusedTimeoutsRaiseBeforeTheSettingsAreApplied) {
  next().FailSetCommTimeouts(EACCES);
  EXPECT_EQ(ErrorOf([&] { comm_.Open(); }), "Error updating CommTimeouts (Error: 13)");
  EXPECT_TRUE(comm_.Enabled());
  // Time-outs come before the settings, so the settings block was never written.
  EXPECT_EQ(port().set_state_calls(), 0);
  EXPECT_EQ(port().masks(), std::vector<std::uint32_t>{511});
  EXPECT_TRUE(LockIsFree(comm_));
  comm_.Close();
  EXPECT_FALSE(comm_.Enabled());
}

TEST_F(CommFakeTest, RefusedQueueSizesRaiseAfterTheEventThreadStarted) {
  next().FailSetupComm(ENOMEM);
  bool cts = false;
  comm_.OnCts = [&](TThreadComm*) { cts = true; };
  EXPECT_EQ(ErrorOf([&] { comm_.Open(); }), "Error initializing Read/Write Buffers (Error: 12)");
  EXPECT_TRUE(comm_.Enabled());
  // The event thread was already running when the queue sizes were refused, so events are still
  // delivered although Open raised.
  port().Post(kEvCts);
  EXPECT_TRUE(pump_.RunUntil([&] { return cts; }));
}

TEST_F(CommFakeTest, EscapeFunctionsAndTheirFailure) {
  comm_.Open();
  comm_.SetDTRState(true);
  comm_.SetDTRState(false);
  comm_.SetRTSState(true);
  comm_.SetRTSState(false);
  comm_.SetXONState(false);
  comm_.SetXONState(true);
  comm_.SetBREAKState(true);
  comm_.SetBREAKState(false);
  EXPECT_EQ(port().escapes(),
            (std::vector<std::uint32_t>{kSetDtr, kClrDtr, kSetRts, kClrRts, kSetXoff, kSetXon,
                                        kSetBreak, kClrBreak}));
  // One purge for setting the break and one for clearing it; the other six calls purge nothing.
  EXPECT_EQ(port().purges(), (std::vector<std::uint32_t>{15, 15}))
      << "a break change purges both directions";

  // The code is the port's own, unchanged (EPROTO is 71 on Linux, 134 with MinGW's C library).
  port().FailEscape(EPROTO);
  const std::string failure = "EscapeCommFunction failure (Error: " + std::to_string(EPROTO) + ")";
  EXPECT_EQ(ErrorOf([&] { comm_.SetRTSState(true); }), failure);
  EXPECT_EQ(ErrorOf([&] { comm_.SetBREAKState(true); }), failure);
  // The purge comes after the escape call has succeeded, so the failed break leaves the count at
  // 2.
  EXPECT_EQ(port().purges().size(), 2u) << "no purge after a failed break change";
  EXPECT_TRUE(LockIsFree(comm_));
}

TEST_F(CommFakeTest, ModemStateReadsOneLinePerIndex) {
  comm_.Open();
  // One line is on in each of the middle rows, so two swapped indexes would show. The last row has
  // all four on, which proves that 0 and 5 give false because they are out of range and not
  // because the lines are off.
  const struct {
    std::uint32_t status;
    bool cts, dsr, ring, rlsd;
  } cases[] = {{0, false, false, false, false},
               {kMsCtsOn, true, false, false, false},
               {kMsDsrOn, false, true, false, false},
               {kMsRingOn, false, false, true, false},
               {kMsRlsdOn, false, false, false, true},
               {kMsCtsOn | kMsDsrOn | kMsRingOn | kMsRlsdOn, true, true, true, true}};
  for (const auto& c : cases) {
    port().SetModemStatus(c.status);
    EXPECT_EQ(comm_.GetModemState(1), c.cts) << c.status;
    EXPECT_EQ(comm_.GetModemState(2), c.dsr) << c.status;
    EXPECT_EQ(comm_.GetModemState(3), c.ring) << c.status;
    EXPECT_EQ(comm_.GetModemState(4), c.rlsd) << c.status;
    EXPECT_FALSE(comm_.GetModemState(0));
    EXPECT_FALSE(comm_.GetModemState(5));
  }
}

TEST_F(CommFakeTest, ComStateReadsOneHoldFlagPerIndex) {
  comm_.Open();
  const auto with = [](std::function<void(CommStatus&)> set) {
    CommStatus status{};
    set(status);
    return status;
  };
  const struct {
    CommStatus status;
    int index;
  } cases[] = {{with([](CommStatus& s) { s.fCtsHold = 1; }), 1},
               {with([](CommStatus& s) { s.fDsrHold = 1; }), 2},
               {with([](CommStatus& s) { s.fRlsdHold = 1; }), 3},
               {with([](CommStatus& s) { s.fXoffHold = 1; }), 4},
               {with([](CommStatus& s) { s.fXoffSent = 1; }), 5}};
  for (const auto& c : cases) {
    port().SetStatus(c.status, 0);
    for (int index = 0; index <= 9; ++index) {
      // Index 0, 1 and 6 to 9 all read fCtsHold.
      const int reads = (index >= 2 && index <= 5) ? index : 1;
      // With fDsrHold set (c.index 2) only index 2 reads true; with fCtsHold set (c.index 1) the
      // indexes 0, 1 and 6 to 9 all do.
      EXPECT_EQ(comm_.GetComState(index), reads == c.index) << c.index << " at " << index;
    }
  }
}

TEST_F(CommFakeTest, AllNineEventsCallTheHandlersInTableOrder) {
  std::vector<std::string> log;
  std::int32_t errors = 0;
  std::uint32_t rx_count = 0;
  CommStatus seen{};
  std::uint32_t seen_mask = 0;
  // The handlers hold references to locals of this test, so they must not run once the body has
  // returned.
  const auto note = [&](const char* name) {
    return [&log, name](TThreadComm*) { log.push_back(name); };
  };
  comm_.OnBreak = note("Break");
  comm_.OnCts = note("Cts");
  comm_.OnDsr = note("Dsr");
  comm_.OnRing = note("Ring");
  comm_.OnRlsd = note("Rlsd");
  comm_.OnRxFlag = note("RxFlag");
  comm_.OnTxEmpty = note("TxEmpty");
  comm_.OnError = [&](TThreadComm*, std::int32_t e) {
    errors = e;
    log.push_back("Error");
  };
  comm_.OnRxChar = [&](TThreadComm*, std::uint32_t count) {
    rx_count = count;
    log.push_back("RxChar");
  };
  comm_.OnComStatEvent = [&](TThreadComm*, std::uint32_t mask, CommStatus status) {
    seen_mask = mask;
    seen = status;
    log.push_back("ComStat");
  };
  comm_.Open();
  CommStatus status{};
  status.cbInQue = 7;
  status.cbOutQue = 3;
  port().SetStatus(status, kCeFrame | kCeOverrun);
  // All nine bits travel in one event, so the logged order is the component's own and not the
  // order of arrival. The count OnRxChar gets is cbInQue, here 7.
  port().Post(kAllCommEvents);
  ASSERT_TRUE(pump_.RunUntil([&] { return !log.empty() && log.back() == "ComStat"; }));
  EXPECT_EQ(log, (std::vector<std::string>{"Break", "Cts", "Dsr", "Error", "Ring", "Rlsd", "RxChar",
                                           "RxFlag", "TxEmpty", "ComStat"}));
  EXPECT_EQ(errors, static_cast<std::int32_t>(kCeFrame | kCeOverrun));
  EXPECT_EQ(rx_count, 7u);
  EXPECT_EQ(seen_mask, kAllCommEvents);
  EXPECT_EQ(seen.cbInQue, 7u);
  EXPECT_EQ(seen.cbOutQue, 3u);

  // The port's error flags were read and cleared by that event; the next one sees none.
  log.clear();
  port().Post(kEvErr);
  ASSERT_TRUE(pump_.RunUntil([&] { return !log.empty() && log.back() == "ComStat"; }));
  // OnError follows the event bit and not the flags: it is called even though the flags now read
  // 0.
  EXPECT_EQ(log, (std::vector<std::string>{"Error", "ComStat"}));
  EXPECT_EQ(errors, 0);
}

TEST_F(CommFakeTest, EventsWithoutAHandlerOnlyReadTheStatus) {
  comm_.Open();
  port().SetStatus(CommStatus{}, kCeBreak);
  port().Post(kEvBreak);
  // No handler can signal that the delivery ran, so the test waits for the post and then runs it
  // itself.
  ASSERT_TRUE(pump_.WaitForPost());
  pump_.dispatcher()->RunPending();
  // Starts at 1 so that the 0 below must come from the port: the delivery had already read and
  // cleared kCeBreak.
  std::uint32_t errors = 1;
  port().ClearCommError(&errors, nullptr);
  EXPECT_EQ(errors, 0u);
}

}  // namespace
}  // namespace kolt2
