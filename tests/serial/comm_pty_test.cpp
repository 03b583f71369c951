// The serial component on real pseudo-terminals: configuration, opening, I/O and modem lines.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "serial/comm.h"
#include "tests/serial/pty.h"
#include "tests/serial/refused_access.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Pty;

// Runs f and returns the text of the std::runtime_error it throws ("" when it throws nothing).
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

class CommPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe_.valid());
    comm_.SetDeviceName(pty_.slave_path());
  }

  // The terminal's settings, as the driver holds them.
  termios2 Settings() const {
    termios2 tio{};
    EXPECT_EQ(::ioctl(probe_.get(), TCGETS2, &tio), 0);
    return tio;
  }
  // Changes the terminal behind the component's back, to see whether the component writes the
  // settings again.
  void Tamper(const std::function<void(termios2&)>& change) {
    termios2 tio = Settings();
    change(tio);
    ASSERT_EQ(::ioctl(probe_.get(), TCSETS2, &tio), 0);
  }
  bool SettingsWereRewritten() const { return Settings().c_cc[VSTART] == 17; }

  // Stops the terminal's output as a received XOFF does, or lets it go on: while it is stopped
  // the port can write nothing at all. (A full output buffer is no such state: the kernel moves
  // the bytes on to the other side in a worker of its own, which on a loaded machine may make
  // room well after the buffer seemed full for good.)
  void HoldOutput(bool hold) { ASSERT_EQ(::ioctl(probe_.get(), TCXONC, hold ? TCOOFF : TCOON), 0); }

  // Waits until the port has queued at least n bytes.
  std::int32_t WaitQueued(std::int32_t n) {
    std::int32_t queued = 0;
    const auto deadline = Clock::now() + 3s;
    while ((queued = comm_.InQueCount()) < n && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return queued;
  }

  Pty pty_;
  UniqueFd probe_ = pty_.OpenSlave();  // opened before the component takes the port exclusively
  TComm comm_;
};

TEST_F(CommPtyTest, OpensWithTheDefaults) {
  TComm fresh;
  EXPECT_EQ(fresh.DeviceName(), "Com2");
  EXPECT_EQ(fresh.ReadTimeout(), 1000);
  EXPECT_EQ(fresh.WriteTimeout(), 1000);
  EXPECT_EQ(fresh.SuspendTime(), 5u);
  EXPECT_EQ(fresh.MonitorEvents(), TCommEventTypes::All());
  EXPECT_EQ(fresh.FlowControl(), fcDefault);
  EXPECT_TRUE(fresh.Options().Empty());
  EXPECT_FALSE(fresh.Enabled());

  Tamper([](termios2& tio) {
    tio.c_iflag |= ICRNL | IXON;
    tio.c_lflag |= ICANON | ECHO;
  });
  comm_.Open();
  ASSERT_TRUE(comm_.Enabled());
  const termios2 tio = Settings();
  EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(B9600));
  EXPECT_EQ(tio.c_ospeed, 9600u);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cc[VSTART], 17);
  EXPECT_EQ(tio.c_cc[VSTOP], 19);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | INPCK), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_TRUE(tio.c_iflag & IXON) << "the port's flow control is left as it was";

  // The input queue takes ReadBufSize bytes; the rest waits with the driver.
  pty_.Send(std::string(5000, 'q'));
  EXPECT_EQ(WaitQueued(4096), 4096);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(comm_.InQueCount(), 4096);
}

struct SetterCase {
  const char* name;
  std::function<void(TComm&)> set_new;    // stores a value different from the default
  std::function<void(TComm&)> set_equal;  // stores the default again
  std::function<bool(const TComm&)> is_new;
  bool refused_while_open;
};

const SetterCase kSetters[] = {
    {"DeviceName", [](TComm& c) { c.SetDeviceName("/dev/null"); }, nullptr,
     [](const TComm& c) { return c.DeviceName() == "/dev/null"; }, true},
    {"ReadBufSize", [](TComm& c) { c.SetReadBufSize(100); }, nullptr,
     [](const TComm& c) { return c.ReadBufSize() == 100; }, true},
    {"WriteBufSize", [](TComm& c) { c.SetWriteBufSize(100); }, nullptr,
     [](const TComm& c) { return c.WriteBufSize() == 100; }, true},
    {"SuspendTime", [](TComm& c) { c.SetSuspendTime(9); }, nullptr,
     [](const TComm& c) { return c.SuspendTime() == 9; }, true},
    {"MonitorEvents", [](TComm& c) { c.SetMonitorEvents({evRxChar}); }, nullptr,
     [](const TComm& c) { return c.MonitorEvents() == TCommEventTypes{evRxChar}; }, true},
    {"BaudRate", [](TComm& c) { c.SetBaudRate(br19200); }, [](TComm& c) { c.SetBaudRate(br9600); },
     [](const TComm& c) { return c.BaudRate() == br19200; }, false},
    {"Parity", [](TComm& c) { c.SetParity(paOdd); }, [](TComm& c) { c.SetParity(paNone); },
     [](const TComm& c) { return c.Parity() == paOdd; }, false},
    {"StopBits", [](TComm& c) { c.SetStopBits(sb20); }, [](TComm& c) { c.SetStopBits(sb10); },
     [](const TComm& c) { return c.StopBits() == sb20; }, false},
    {"DataBits", [](TComm& c) { c.SetDataBits(da7); }, [](TComm& c) { c.SetDataBits(da8); },
     [](const TComm& c) { return c.DataBits() == da7; }, false},
    {"Options", [](TComm& c) { c.SetOptions({coParityCheck}); }, [](TComm& c) { c.SetOptions({}); },
     [](const TComm& c) { return c.Options() == TCommOptions{coParityCheck}; }, false},
    {"FlowControl", [](TComm& c) { c.SetFlowControl(fcNone); },
     [](TComm& c) { c.SetFlowControl(fcDefault); },
     [](const TComm& c) { return c.FlowControl() == fcNone; }, false},
};

TEST_F(CommPtyTest, SettersAreRefusedWhileOpenOrApplyAtOnce) {
  const std::string device = pty_.slave_path();
  for (const SetterCase& setter : kSetters) {
    SCOPED_TRACE(setter.name);
    TComm comm;
    comm.SetDeviceName(device);
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    Tamper([](termios2& tio) { tio.c_cc[VSTART] = 5; });
    if (setter.set_equal) {
      setter.set_equal(comm);
      EXPECT_FALSE(SettingsWereRewritten()) << "an equal value writes nothing";
    }
    EXPECT_NO_THROW(setter.set_new(comm));
    if (setter.refused_while_open) {
      EXPECT_FALSE(setter.is_new(comm));
      EXPECT_FALSE(SettingsWereRewritten());
      comm.Close();
      setter.set_new(comm);
      EXPECT_TRUE(setter.is_new(comm)) << "takes effect once closed";
    } else {
      EXPECT_TRUE(setter.is_new(comm));
      EXPECT_TRUE(SettingsWereRewritten());
      comm.Close();
    }
  }
}

TEST_F(CommPtyTest, NewLineSettingsReachTheOpenPort) {
  comm_.Open();
  comm_.SetBaudRate(br56000);
  EXPECT_EQ(Settings().c_ospeed, 56000u);
  EXPECT_EQ(Settings().c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  comm_.SetStopBits(sb15);
  EXPECT_TRUE(Settings().c_cflag & CSTOPB);
  comm_.SetOptions({coParityCheck});
  EXPECT_TRUE(Settings().c_iflag & INPCK);
  // A closed port only stores: the terminal keeps what it has.
  comm_.Close();
  comm_.SetBaudRate(br1200);
  EXPECT_EQ(Settings().c_ospeed, 56000u);
  comm_.Open();
  EXPECT_EQ(Settings().c_ospeed, 1200u);
}

TEST_F(CommPtyTest, FlowControlSettingsOfThePortStayAsTheyAre) {
  Tamper([](termios2& tio) {
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag = (tio.c_iflag & ~static_cast<tcflag_t>(IXON)) | IXOFF;
  });
  comm_.Open();
  for (TFlowControl flow : {fcNone, fcCTS, fcDTR, fcSoftware, fcDefault}) {
    comm_.SetFlowControl(flow);
    comm_.SetBaudRate(comm_.BaudRate() == br9600 ? br19200 : br9600);
    const termios2 tio = Settings();
    EXPECT_TRUE(tio.c_cflag & CRTSCTS) << flow;
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXOFF)) << flow;
  }
}

TEST_F(CommPtyTest, FourDataBitsAreRefusedByTheDriver) {
  comm_.Open();
  EXPECT_EQ(ErrorOf([&] { comm_.SetDataBits(da4); }),
            "Error updating DataControlBlock (Error: 22)");
  EXPECT_EQ(comm_.DataBits(), da4);
  EXPECT_TRUE(comm_.Enabled());
  comm_.Close();

  // Opening with the refused setting leaves the device open without an event thread; Close closes
  // it, and the device can be opened again.
  EXPECT_EQ(ErrorOf([&] { comm_.Open(); }), "Error updating DataControlBlock (Error: 22)");
  EXPECT_TRUE(comm_.Enabled());
  EXPECT_EQ(comm_.Write("ok", 2), 2);
  comm_.Close();
  EXPECT_FALSE(comm_.Enabled());
  comm_.SetDataBits(da8);
  comm_.Open();
  EXPECT_TRUE(comm_.Enabled());
}

TEST_F(CommPtyTest, SpecialCharactersApplyAtOnceOrAtTheNextOpen) {
  comm_.EventChars().SetXOnChar(5);
  EXPECT_EQ(comm_.EventChars().XOnChar(), 5);
  comm_.Open();
  EXPECT_EQ(Settings().c_cc[VSTART], 5);
  comm_.EventChars().SetXOffChar(7);
  EXPECT_EQ(Settings().c_cc[VSTOP], 7);

  // Assign copies the characters only; the port keeps its settings until they are next applied.
  TCommEventChars other(nullptr);
  other.SetXOnChar(1);
  other.SetEvtChar('\r');
  comm_.EventChars().Assign(other);
  EXPECT_EQ(comm_.EventChars().XOnChar(), 1);
  EXPECT_EQ(comm_.EventChars().XOffChar(), 19);
  EXPECT_EQ(comm_.EventChars().EvtChar(), '\r');
  EXPECT_EQ(Settings().c_cc[VSTART], 5);
  // An unknown index stores nothing but still applies the settings.
  comm_.EventChars().SetEventChar(9, 'x');
  EXPECT_EQ(Settings().c_cc[VSTART], 1);
}

struct MultiplierCase {
  TBaudRate rate;
  std::uint32_t ms_per_byte;
  std::uint32_t count;
};

TEST_F(CommPtyTest, WriteTimeoutIsTheMultiplierOfTheRateTimesTheCount) {
  const MultiplierCase cases[] = {{br110, 174, 1},  {br300, 64, 2},    {br600, 32, 4},
                                  {br1200, 16, 8},  {br2400, 8, 16},   {br4800, 4, 32},
                                  {br9600, 2, 64},  {br14400, 1, 128}, {br19200, 1, 128},
                                  {br38400, 0, 16}, {br256000, 0, 16}};
  const std::string bytes(128, 'w');
  for (const MultiplierCase& c : cases) {
    SCOPED_TRACE(BitsPerSecond(c.rate));
    comm_.SetBaudRate(c.rate);  // the write time-out is computed when the port opens
    comm_.Open();
    HoldOutput(true);
    const auto start = Clock::now();
    auto writer =
        std::async(std::launch::async, [&] { return comm_.Write(bytes.data(), c.count); });
    if (c.ms_per_byte == 0) {
      // No write time-out at all: the write waits until it is purged.
      EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout);
      comm_.PurgeOut();
      ASSERT_EQ(writer.wait_for(3s), std::future_status::ready);
      EXPECT_EQ(writer.get(), 0);
    } else {
      ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
      EXPECT_EQ(writer.get(), 0);
      const auto expected = std::chrono::milliseconds(c.ms_per_byte * c.count);
      const auto took = Clock::now() - start;
      EXPECT_GE(took, expected - 2ms);
      EXPECT_LT(took, expected + 800ms);
    }
    HoldOutput(false);
    comm_.Close();
  }
}

TEST_F(CommPtyTest, ReadWithCountZeroTakesNothing) {
  comm_.Open();
  pty_.Send("abc");
  ASSERT_EQ(WaitQueued(3), 3);
  char buffer[4] = {};
  EXPECT_EQ(comm_.Read(buffer, 0), 0);
  EXPECT_EQ(comm_.InQueCount(), 3);
  EXPECT_EQ(comm_.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(comm_.InQueCount(), 0);
}

TEST_F(CommPtyTest, SecondOpenRaisesAndTheFirstGoesOn) {
  comm_.Open();
  EXPECT_EQ(ErrorOf([&] { comm_.Open(); }), "Port already assigned (open) (Error: -1)");
  EXPECT_EQ(ErrorOf([&] { comm_.CheckOpen(); }), "Port already assigned (open) (Error: -1)");
  EXPECT_TRUE(comm_.Enabled());
  EXPECT_EQ(comm_.Write("still here", 10), 10);
  EXPECT_EQ(pty_.Receive(10), "still here");

  // Another component cannot have the same device meanwhile; that is no error either.
  TComm other;
  other.SetDeviceName(pty_.slave_path());
  EXPECT_NO_THROW(other.Open());
  EXPECT_FALSE(other.Enabled());
}

TEST_F(CommPtyTest, ClosedPortRefusesOrReportsNothing) {
  EXPECT_EQ(ErrorOf([&] { comm_.SetDTRState(true); }), "Port not open (Error: -1)");
  EXPECT_EQ(ErrorOf([&] { comm_.SetBREAKState(false); }), "Port not open (Error: -1)");
  EXPECT_NO_THROW(comm_.CheckOpen());
  comm_.SetDeviceName("/nonexistent/ttyS99");
  EXPECT_NO_THROW(comm_.Open());
  EXPECT_FALSE(comm_.Enabled());
  char byte = 0;
  EXPECT_EQ(comm_.Write(&byte, 1), -1);
  EXPECT_EQ(comm_.Read(&byte, 1), -1);
  EXPECT_EQ(comm_.InQueCount(), -1);
  EXPECT_EQ(comm_.OutQueCount(), -1);
  for (int index = -1; index <= 9; ++index) {
    EXPECT_FALSE(comm_.GetModemState(index)) << index;
    EXPECT_FALSE(comm_.GetComState(index)) << index;
  }
  // A file that is not a serial device is closed again at once.
  comm_.SetDeviceName("/dev/null");
  comm_.Open();
  EXPECT_FALSE(comm_.Enabled());
}

// The window tells a refused user what to do; for that the component must keep why its port
// stayed closed, and forget it once the port opens.
TEST_F(CommPtyTest, LastOpenErrorSaysWhyThePortStayedClosed) {
  EXPECT_EQ(comm_.LastOpenError(), OpenError{});
  comm_.Open();
  ASSERT_TRUE(comm_.Enabled());
  EXPECT_EQ(comm_.LastOpenError(), OpenError{});

  Pty refusedPty;
  testing::RestrictNode(refusedPty.slave_path(), "dialout");
  char plainFile[] = "/tmp/kolt2-serial-XXXXXX";
  const int plainFd = ::mkstemp(plainFile);
  ASSERT_GE(plainFd, 0);
  ::close(plainFd);
  struct Case {
    std::string name;
    OpenError error;
  };
  const Case cases[] = {
      {"/nonexistent/ttyS99", {DeviceError::NotFound, ENOENT}},
      // They open, but are no terminals: a regular file and a character device.
      {plainFile, {DeviceError::NotSerialPort, 0}},
      {"/dev/null", {DeviceError::NotSerialPort, 0}},
      {pty_.slave_path(), {DeviceError::Busy, EBUSY}},  // comm_ holds it
      // The system refuses this thread.
      {refusedPty.slave_path(), {DeviceError::PermissionDenied, EACCES}},
      // A later failure replaces the earlier reason.
      {"/nonexistent/ttyS98", {DeviceError::NotFound, ENOENT}},
  };
  TComm other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other.SetDeviceName(c.name);
    testing::WithoutPermissionOverride asUser;
    EXPECT_NO_THROW(other.Open());
    EXPECT_FALSE(other.Enabled());
    const OpenError error = other.LastOpenError();
    EXPECT_EQ(error.reason, c.error.reason);
    EXPECT_EQ(error.code, c.error.code);
  }
  ::unlink(plainFile);

  // Opened after failing: the reason is gone. Refused again while open: nothing changes.
  comm_.Close();
  other.SetDeviceName(pty_.slave_path());
  other.Open();
  ASSERT_TRUE(other.Enabled());
  EXPECT_EQ(other.LastOpenError(), OpenError{});
  EXPECT_ANY_THROW(other.Open());
  EXPECT_EQ(other.LastOpenError(), OpenError{});
}

TEST_F(CommPtyTest, ModemLinesFollowTheOtherEnd) {
  comm_.Open();
  EXPECT_TRUE(comm_.GetModemState(1));   // CTS
  EXPECT_TRUE(comm_.GetModemState(2));   // DSR
  EXPECT_FALSE(comm_.GetModemState(3));  // RING
  EXPECT_TRUE(comm_.GetModemState(4));   // carrier detect
  for (int index : {0, 5, -1}) EXPECT_FALSE(comm_.GetModemState(index)) << index;
  EXPECT_NO_THROW(comm_.SetDTRState(true));
  EXPECT_NO_THROW(comm_.SetRTSState(false));

  comm_.SetXONState(false);
  EXPECT_TRUE(comm_.GetComState(4));  // fXoffHold
  for (int index : {0, 1, 2, 3, 5, 9}) EXPECT_FALSE(comm_.GetComState(index)) << index;
  comm_.SetXONState(true);
  EXPECT_FALSE(comm_.GetComState(4));

  pty_.HangUp();
  for (int index = 1; index <= 4; ++index) EXPECT_FALSE(comm_.GetModemState(index)) << index;
}

TEST_F(CommPtyTest, ReopeningTheSameNameWorks) {
  for (int round = 0; round < 3; ++round) {
    comm_.Open();
    ASSERT_TRUE(comm_.Enabled()) << round;
    pty_.Send("ping");
    ASSERT_EQ(WaitQueued(4), 4);
    char buffer[4];
    EXPECT_EQ(comm_.Read(buffer, 4), 4);
    comm_.Close();
    EXPECT_FALSE(comm_.Enabled());
  }
}

}  // namespace
}  // namespace kolt2
