// The serial component on its Windows back-end, on a COM port that wine maps onto a pty, with the
// far end of a null-modem cable in the test's hand (tests/wine/com_cable.py, cable_end.h) and the
// cable's modem lines (tests/wine/modem_lines_preload.c). Each test is one run of this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "serial/os/win32_open_error.h"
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

TEST(Win32OpenError, EachNativeCodeHasItsReason) {
  const struct {
    std::uint32_t code;
    DeviceError reason;
  } cases[] = {
      {ERROR_SUCCESS, DeviceError::None},
      {ERROR_FILE_NOT_FOUND, DeviceError::NotFound},
      {ERROR_PATH_NOT_FOUND, DeviceError::NotFound},
      {ERROR_INVALID_NAME, DeviceError::NotFound},
      {ERROR_DEV_NOT_EXIST, DeviceError::NotFound},
      {ERROR_NOT_READY, DeviceError::NotFound},
      {433, DeviceError::NotFound},  // ERROR_NO_SUCH_DEVICE
      {ERROR_DEVICE_NOT_CONNECTED, DeviceError::NotFound},
      {ERROR_DEVICE_REMOVED, DeviceError::NotFound},
      // A port another program holds is refused as access denied: in use, not a question of rights.
      {ERROR_ACCESS_DENIED, DeviceError::Busy},
      {ERROR_SHARING_VIOLATION, DeviceError::Busy},
      {ERROR_BUSY, DeviceError::Busy},
      {ERROR_PRIVILEGE_NOT_HELD, DeviceError::PermissionDenied},
      {ERROR_ACCESS_DISABLED_BY_POLICY, DeviceError::PermissionDenied},
      {ERROR_INVALID_FUNCTION, DeviceError::NotSerialPort},
      {ERROR_NOT_SUPPORTED, DeviceError::NotSerialPort},
      {ERROR_BAD_COMMAND, DeviceError::NotSerialPort},
      {ERROR_GEN_FAILURE, DeviceError::Other},
      {ERROR_INVALID_PARAMETER, DeviceError::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serial_os::OpenErrorFromWin32(c.code),
              (OpenError{c.reason, static_cast<std::int32_t>(c.code)}))
        << "code " << c.code;
  }
}

TEST(Win32PortName, ThatNoPortAnswersToIsNotFound) {
  TComm comm;
  comm.SetDeviceName("\\\\.\\COM299");  // wine has COM1 to COM256; no Windows port is named so
  comm.Open();
  EXPECT_FALSE(comm.Enabled());
  EXPECT_EQ(comm.LastOpenError().reason, DeviceError::NotFound) << comm.LastOpenError().code;
  EXPECT_EQ(comm.InQueCount(), -1);
}

TEST(Win32PortName, ThatOpensButIsNoSerialPortIsClosedAgain) {
  TComm comm;
  for (const char* name : {"NUL", "C:\\windows\\win.ini"}) {
    comm.SetDeviceName(name);
    comm.Open();
    EXPECT_FALSE(comm.Enabled()) << name;
    EXPECT_EQ(comm.LastOpenError(), (OpenError{DeviceError::NotSerialPort, 0})) << name;
  }
}

class Win32PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cable_.connected()) << cable_.error();
    comm_.SetDeviceName(CableEnd::PortPath());
    comm_.SetDispatcher(pump_.dispatcher());
  }
  void Open() {
    comm_.Open();
    ASSERT_TRUE(comm_.Enabled()) << "open failed with " << comm_.LastOpenError().code;
  }
  CommDcb State() {
    CommDcb dcb{};
    EXPECT_EQ(comm_.Port()->GetCommState(dcb), 0);
    return dcb;
  }
  // Sends bytes from the far end and waits until the port has queued them all.
  void Arrive(const std::string& bytes) {
    const std::int32_t before = comm_.InQueCount();
    ASSERT_TRUE(cable_.Send(bytes));
    ASSERT_TRUE(Eventually([&] {
      return comm_.InQueCount() == before + static_cast<std::int32_t>(bytes.size());
    })) << "queued: "
        << comm_.InQueCount();
  }
  std::string ReadString(std::uint32_t count) {
    std::string bytes(count, '\0');
    const std::int32_t got = comm_.Read(bytes.data(), count);
    bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    return bytes;
  }

  CableEnd cable_;
  Pump pump_;
  PortComm comm_;
};

TEST_F(Win32PortTest, OpensWithTheLineSettingsAppliesChangesAndReopens) {
  Open();
  CommDcb dcb = State();
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, kNoParity);
  EXPECT_EQ(dcb.StopBits, kOneStopBit);
  EXPECT_EQ(dcb.XonChar, 17);
  EXPECT_EQ(dcb.XoffChar, 19);
  EXPECT_EQ(dcb.XonLim, 1024);
  EXPECT_EQ(dcb.XoffLim, 1024);
  EXPECT_TRUE(dcb.fBinary);

  // A pty keeps eight data bits without parity whatever it is told, so those stay as they are.
  comm_.SetBaudRate(br19200);
  comm_.SetStopBits(sb20);
  comm_.EventChars().SetEvtChar('\r');
  comm_.EventChars().SetXOnChar(5);
  dcb = State();
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.StopBits, kTwoStopBits);
  EXPECT_EQ(dcb.EvtChar, '\r');
  EXPECT_EQ(dcb.XonChar, 5);
  EXPECT_EQ(dcb.XonLim, 1024) << "kept, also where the driver has no notion of it";

  // Four data bits: no Windows driver has them.
  try {
    comm_.SetDataBits(da4);
    ADD_FAILURE() << "four data bits were accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Error updating DataControlBlock (Error: 87)");
  }
  comm_.SetDataBits(da8);
  EXPECT_EQ(State().ByteSize, 8);

  comm_.Close();
  EXPECT_FALSE(comm_.Enabled());
  EXPECT_EQ(comm_.Write("x", 1), -1);
  Open();
  EXPECT_EQ(State().BaudRate, 19200u);
}

TEST_F(Win32PortTest, BytesCrossTheCableBothWays) {
  Open();
  EXPECT_EQ(comm_.Write("\x1B.R4:", 5), 5);
  EXPECT_EQ(cable_.Receive(5), "\x1B.R4:");

  Arrive("ORV-2000,1.2\r");
  EXPECT_EQ(ReadString(13), "ORV-2000,1.2\r");
  EXPECT_EQ(comm_.InQueCount(), 0);

  // What the reader does: read exactly what is queued, in pieces; each read ends at once.
  Arrive("0,0,4000,2000\r");
  const auto took = TimeOf([&] {
    EXPECT_EQ(ReadString(7), "0,0,400");
    EXPECT_EQ(ReadString(static_cast<std::uint32_t>(comm_.InQueCount())), "0,2000\r");
  });
  EXPECT_LT(took, 200ms);
  char none = 0;
  EXPECT_EQ(comm_.Read(&none, 0), 0);
}

// Closing purges the port (the event thread's way out): that must not take back what a write
// completed just before. Wine purges a tty with tcflush, which on the pty behind this port throws
// away what the cable has not read yet; under load that was the last commands of a kolt2ctl run.
// Many rounds, as one round rarely meets the moment; the purges with the close's own flags.
TEST_F(Win32PortTest, PurgingKeepsWhatCompletedWritesHandedOver) {
  Open();
  const std::string command = "\x1B.C1;0;:";
  std::string expected;
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(comm_.Write(command.data(), static_cast<std::uint32_t>(command.size())),
              static_cast<std::int32_t>(command.size()));
    comm_.Port()->PurgeComm(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    expected += command;
  }
  EXPECT_EQ(cable_.Receive(expected.size()), expected);
}

TEST_F(Win32PortTest, AReadForMoreThanHasComeEndsAtTheReadTimeOutWithWhatCame) {
  Open();
  Arrive("ab");
  std::string got;
  auto took = TimeOf([&] { got = ReadString(10); });
  EXPECT_EQ(got, "ab");
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1600ms);
  // Nothing at all: the read ends empty, without an error, at the same time-out.
  took = TimeOf([&] { got = ReadString(10); });
  EXPECT_EQ(got, "");
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1600ms);
}

TEST_F(Win32PortTest, AReadThatIsPurgedEndsAtOnce) {
  Open();
  std::string got = "unset";
  std::chrono::milliseconds took{};
  std::thread reader([&] { took = TimeOf([&] { got = ReadString(10); }); });
  ::Sleep(200);
  comm_.PurgeIn();
  reader.join();
  EXPECT_EQ(got, "");
  EXPECT_LT(took, 700ms);
}

TEST_F(Win32PortTest, ModemLinesAreOnWhileTheFarEndHoldsTheLineAndOffOnceItHangsUp) {
  Open();
  EXPECT_TRUE(comm_.GetModemState(1));   // CTS
  EXPECT_TRUE(comm_.GetModemState(2));   // DSR
  EXPECT_FALSE(comm_.GetModemState(3));  // RING
  EXPECT_TRUE(comm_.GetModemState(4));   // carrier detect
  EXPECT_NO_THROW(comm_.SetDTRState(false));
  EXPECT_NO_THROW(comm_.SetRTSState(false));
  EXPECT_NO_THROW(comm_.SetDTRState(true));
  EXPECT_NO_THROW(comm_.SetRTSState(true));

  cable_.HangUp();
  EXPECT_TRUE(Eventually([&] { return !comm_.GetModemState(2); }));
  EXPECT_FALSE(comm_.GetModemState(1));
  EXPECT_FALSE(comm_.GetModemState(4));
}

TEST_F(Win32PortTest, LineEventsReachTheHandlersOnTheWindowThread) {
  const auto window_thread = std::this_thread::get_id();
  std::vector<std::string> log;
  std::uint32_t rx_count = 0;
  std::uint32_t line_mask = 0;
  const auto note = [&](const char* name) {
    return [&, name](TThreadComm*) {
      EXPECT_EQ(std::this_thread::get_id(), window_thread);
      log.push_back(name);
    };
  };
  comm_.OnCts = note("Cts");
  comm_.OnDsr = note("Dsr");
  comm_.OnRlsd = note("Rlsd");
  comm_.OnRxChar = [&](TThreadComm*, std::uint32_t count) {
    rx_count = count;
    log.push_back("RxChar");
  };
  comm_.OnComStatEvent = [&](TThreadComm*, std::uint32_t mask, CommStatus) {
    if (mask & (kEvCts | kEvDsr | kEvRlsd)) line_mask |= mask;
  };
  Open();
  ASSERT_TRUE(cable_.Send("abc"));
  ASSERT_TRUE(pump_.RunUntil([&] { return rx_count == 3; })) << "OnRxChar saw " << rx_count;
  EXPECT_EQ(ReadString(3), "abc") << "the bytes stay for Read";

  log.clear();
  cable_.HangUp();
  ASSERT_TRUE(pump_.RunUntil([&] { return line_mask == (kEvCts | kEvDsr | kEvRlsd); }))
      << "line events seen: " << line_mask;
  EXPECT_EQ(log, (std::vector<std::string>{"Cts", "Dsr", "Rlsd"}));
}

TEST_F(Win32PortTest, CloseEndsAPendingWaitAtOnce) {
  Open();
  ::Sleep(200);  // the event thread is waiting in the driver by now
  const auto took = TimeOf([&] { comm_.Close(); });
  std::cout << "Close of a pending wait: " << took.count() << " ms\n";
  RecordProperty("close_ms", static_cast<int>(took.count()));
  EXPECT_FALSE(comm_.Enabled());
  EXPECT_LT(took, 250ms);
}

TEST_F(Win32PortTest, AnotherOpeningOfThePortIsRefusedAsBusy) {
  Open();
  std::string lower = CableEnd::PortPath();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& name : {CableEnd::PortPath(), lower}) {
    TComm other;
    other.SetDeviceName(name);
    other.Open();
    EXPECT_FALSE(other.Enabled()) << name;
    EXPECT_EQ(other.LastOpenError(), (OpenError{DeviceError::Busy, ERROR_ACCESS_DENIED})) << name;
  }
  // The first opening goes on working, and once it has closed the port opens again.
  EXPECT_EQ(comm_.Write("ok", 2), 2);
  EXPECT_EQ(cable_.Receive(2), "ok");
  comm_.Close();
  TComm other;
  other.SetDeviceName(CableEnd::PortPath());
  other.Open();
  EXPECT_TRUE(other.Enabled());
}

TEST_F(Win32PortTest, AnIdleEventThreadCostsNoCpu) {
  const auto cpu_over_2s = [] {
    const auto before = ProcessCpuTime();
    ::Sleep(2000);
    return std::chrono::duration_cast<std::chrono::milliseconds>(ProcessCpuTime() - before);
  };
  const auto closed = cpu_over_2s();
  Open();
  ::Sleep(200);
  const auto open = cpu_over_2s();
  std::cout << "CPU over 2 s idle: " << closed.count() << " ms closed, " << open.count()
            << " ms with the port open\n";
  RecordProperty("idle_cpu_ms_per_2s", static_cast<int>(open.count()));
  // The event thread sits in one wait in the driver. Wine's own wait looks at the line every few
  // milliseconds (about 40 to 50 ms of CPU a second here); a thread that spun would take a core.
  EXPECT_LT(open, closed + 400ms);
}

}  // namespace
}  // namespace kolt2
