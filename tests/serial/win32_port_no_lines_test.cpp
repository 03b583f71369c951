// The serial component on its Windows back-end over a driver that reports no modem lines: wine's
// COM port on a pty without the modem-line preload. GetCommModemStatus and the DTR and RTS escape
// functions fail there (ERROR_NOT_SUPPORTED), WaitCommEvent refuses the modem-line events, and a
// wait for the others ends again and again without an event. The far end is
// tests/wine/com_cable.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "serial/comm.h"
#include "tests/serial/pump.h"
#include "tests/serial/win32_cable.h"
#include "tests/wine/cable_end.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using testing::CableEnd;
using testing::Eventually;
using testing::PortComm;
using testing::ProcessCpuTime;
using testing::Pump;
using testing::TimeOf;

class Win32NoLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cable_.connected()) << cable_.error();
    comm_.SetDeviceName(CableEnd::PortPath());
    comm_.SetDispatcher(pump_.dispatcher());
    comm_.Open();
    ASSERT_TRUE(comm_.Enabled()) << "open failed with " << comm_.LastOpenError().code;
  }

  CableEnd cable_;
  Pump pump_;
  PortComm comm_;
};

TEST_F(Win32NoLinesTest, TheLinesReadAsANullModemCableWhileThePortIsOpen) {
  std::uint32_t native = 0;
  ASSERT_EQ(comm_.Port()->GetCommModemStatus(&native), 0);
  EXPECT_EQ(native, kMsCtsOn | kMsDsrOn | kMsRlsdOn);
  EXPECT_TRUE(comm_.GetModemState(1));
  EXPECT_TRUE(comm_.GetModemState(2));
  EXPECT_FALSE(comm_.GetModemState(3));
  EXPECT_TRUE(comm_.GetModemState(4));
  EXPECT_NO_THROW(comm_.SetDTRState(false));
  EXPECT_NO_THROW(comm_.SetRTSState(true));
}

TEST_F(Win32NoLinesTest, ReceivedBytesAreStillReportedAndRead) {
  std::uint32_t rx_count = 0;
  comm_.OnRxChar = [&](TThreadComm*, std::uint32_t count) { rx_count = count; };
  ASSERT_TRUE(cable_.Send("abc"));
  ASSERT_TRUE(pump_.RunUntil([&] { return rx_count == 3; })) << "OnRxChar saw " << rx_count;
  std::string bytes(3, '\0');
  EXPECT_EQ(comm_.Read(bytes.data(), 3), 3);
  EXPECT_EQ(bytes, "abc");
  EXPECT_EQ(comm_.Write("xyz", 3), 3);
  EXPECT_EQ(cable_.Receive(3), "xyz");
}

TEST_F(Win32NoLinesTest, TheEventThreadDoesNotSpinOnADriverThatRefusesToWait) {
  std::uint32_t events = 0;
  comm_.OnComStatEvent = [&](TThreadComm*, std::uint32_t, CommStatus) { ++events; };
  // Let the back-end find out what the driver does before measuring.
  pump_.RunUntil([] { return false; }, 500ms);
  const auto before = ProcessCpuTime();
  pump_.RunUntil([] { return false; }, 2000ms);
  const auto used =
      std::chrono::duration_cast<std::chrono::milliseconds>(ProcessCpuTime() - before);
  std::cout << "CPU over 2 s idle, driver refusing waits: " << used.count() << " ms\n";
  RecordProperty("idle_cpu_ms_per_2s", static_cast<int>(used.count()));
  EXPECT_LT(used, 150ms);
  EXPECT_EQ(events, 0u) << "a quiet line reports no events";
}

TEST_F(Win32NoLinesTest, CloseIsPrompt) {
  ::Sleep(300);
  const auto took = TimeOf([&] { comm_.Close(); });
  std::cout << "Close, driver refusing waits: " << took.count() << " ms\n";
  EXPECT_LT(took, 250ms);
}

}  // namespace
}  // namespace kolt2
