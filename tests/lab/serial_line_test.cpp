// The serial component on a real 16550 UART and a real FTDI USB-serial adapter in the lab guest,
// where TIOCMGET, TIOCMIWAIT, TIOCOUTQ and the line settings are the driver's, not a pty's.
//
// KOLT2_LAB_TOOL_DEVICE is the port under test; KOLT2_LAB_MACHINE_DEVICE is the UART at the
// other end of its emulated cable, driven here directly; KOLT2_LAB_NO_LINES_DEVICE is a UART
// whose modem input lines all read off.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "serial/comm.h"
#include "tests/lab/lab_environment.h"
#include "tests/serial/pump.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The far end of the cable, raw at 9600 8N1, as a cutter's own UART would be.
class FarEnd {
 public:
  explicit FarEnd(const std::string& path)
      : fd_(RetryOnEintr(
            [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); })) {
    if (!fd_) return;
    termios2 tio{};
    ::ioctl(fd_.get(), TCGETS2, &tio);
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = tio.c_ospeed = 9600;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::ioctl(fd_.get(), TCSETS2, &tio);
    ::ioctl(fd_.get(), TCFLSH, TCIOFLUSH);
  }
  bool valid() const { return fd_.valid(); }

  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(fd_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Collects bytes until `count` have come or `bound` passes.
  std::string Receive(std::size_t count, std::chrono::milliseconds bound) {
    std::string got;
    const auto deadline = Clock::now() + bound;
    char buffer[512];
    while (got.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_.get(), POLLIN, 0};
      if (RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(left)); }) <= 0) break;
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  UniqueFd fd_;
};

class LabSerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(far_.valid()) << "cannot open the far end of the cable";
    comm_.SetDeviceName(port_);
    comm_.SetDispatcher(pump_.dispatcher());
  }
  void TearDown() override { comm_.Close(); }

  // The port's settings as the driver holds them, read through a descriptor of our own (root
  // may open a port that is held exclusively).
  termios2 DriverSettings() const {
    termios2 tio{};
    UniqueFd probe(::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(probe.valid());
    EXPECT_EQ(::ioctl(probe.get(), TCGETS2, &tio), 0);
    return tio;
  }

  const std::string port_ = lab::Env("KOLT2_LAB_TOOL_DEVICE");
  FarEnd far_{lab::Env("KOLT2_LAB_MACHINE_DEVICE")};
  testing::Pump pump_;
  TComm comm_;
};

TEST_F(LabSerialLine, ModemLinesAreReadFromTheDriver) {
  struct Case {
    std::string port;
    bool cts, dsr, ring, rlsd;
  };
  // QEMU's UARTs on a socket and its USB-serial adapter report CTS, DSR and DCD on and RING off;
  // a UART on a host pty reports every line off.
  for (const Case& c : {Case{port_, true, true, false, true},
                        Case{lab::Env("KOLT2_LAB_NO_LINES_DEVICE"), false, false, false, false}}) {
    SCOPED_TRACE(c.port);
    TComm comm;
    comm.SetDeviceName(c.port);
    comm.Open();
    ASSERT_TRUE(comm.Enabled());
    EXPECT_EQ(comm.GetModemState(1), c.cts);
    EXPECT_EQ(comm.GetModemState(2), c.dsr);
    EXPECT_EQ(comm.GetModemState(3), c.ring);
    EXPECT_EQ(comm.GetModemState(4), c.rlsd);
    comm.Close();
  }
}

TEST_F(LabSerialLine, BytesFlowBothWaysAndArrivalIsAnEventOnTheWindowThread) {
  std::uint32_t announced = 0;
  comm_.OnRxChar = [&](TThreadComm*, std::uint32_t count) { announced += count; };
  comm_.Open();

  const std::string reply = "24680,13570,0,0\r";
  far_.Send(reply);
  // InQueCount may itself take the bytes from the driver; the event must come all the same.
  ASSERT_TRUE(pump_.RunUntil(
      [&] {
        return announced > 0 && comm_.InQueCount() >= static_cast<std::int32_t>(reply.size());
      },
      5s));
  std::string got(reply.size(), '\0');
  EXPECT_EQ(comm_.Read(got.data(), static_cast<std::uint32_t>(got.size())),
            static_cast<std::int32_t>(reply.size()));
  EXPECT_EQ(got, reply);
  EXPECT_EQ(comm_.InQueCount(), 0);

  std::string query;
  for (int i = 0; i < 40; ++i) query += "\x1B.R1:";
  EXPECT_EQ(comm_.Write(query.data(), static_cast<std::uint32_t>(query.size())),
            static_cast<std::int32_t>(query.size()));
  EXPECT_EQ(far_.Receive(query.size(), 5s), query);
}

TEST_F(LabSerialLine, TheEmptyOutputQueueIsReportedOnceTheDriverHasSentEverything) {
  // The driver's output queue (TIOCOUTQ) decides when kEvTxEmpty comes. How fast it drains is
  // the emulator's business (its UART sends a FIFO at a time, its adapter ignores the rate), so
  // only the order is checked: the event, an empty queue, and every byte at the far end.
  int empty = 0;
  comm_.OnTxEmpty = [&](TThreadComm*) { ++empty; };
  comm_.Open();
  const std::string block(480, 'x');
  ASSERT_EQ(comm_.Write(block.data(), static_cast<std::uint32_t>(block.size())), 480);
  ASSERT_TRUE(pump_.RunUntil([&] { return empty > 0; }, 5s));
  EXPECT_EQ(comm_.OutQueCount(), 0);
  EXPECT_EQ(far_.Receive(block.size(), 5s), block);
}

TEST_F(LabSerialLine, LineSettingsReachTheDriver) {
  comm_.Open();
  termios2 tio = DriverSettings();
  EXPECT_EQ(tio.c_ospeed, 9600u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB));

  struct Case {
    TBaudRate rate;
    std::uint32_t bits;
  };
  for (const Case& c :
       {Case{br19200, 19200}, Case{br56000, 56000}, Case{br115200, 115200}, Case{br1200, 1200}}) {
    SCOPED_TRACE(c.bits);
    comm_.SetBaudRate(c.rate);
    EXPECT_EQ(DriverSettings().c_ospeed, c.bits);
  }
  comm_.SetParity(paEven);
  comm_.SetStopBits(sb20);
  tio = DriverSettings();
  EXPECT_TRUE(tio.c_cflag & PARENB);
  EXPECT_FALSE(tio.c_cflag & PARODD);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
}

// A 16550 on its usual 1.8432 MHz clock runs at most 115200 bits per second. For a faster rate
// the driver accepts the settings call and quietly keeps running at 9600, so a component that
// does not read the rate back reports success for a rate the port does not run. A pty takes any
// rate, which is why only this lab shows it.
TEST_F(LabSerialLine, RatesTheUartCannotRunAreRefused) {
  comm_.Open();
  for (const TBaudRate rate : {br128000, br256000}) {
    SCOPED_TRACE(BitsPerSecond(rate));
    comm_.SetBaudRate(br19200);
    std::string error;
    try {
      comm_.SetBaudRate(rate);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "Error updating DataControlBlock (Error: 22)");
    EXPECT_EQ(DriverSettings().c_ospeed, 19200u) << "the port left the rate it had";
  }
}

}  // namespace
}  // namespace kolt2
