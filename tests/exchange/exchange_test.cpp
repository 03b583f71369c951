// The command exchange against the cutter simulator: over a pty opened by the serial component,
// over a pty standing in for a direct USB device file, and over the in-process vendor USB
// interface.
#include "exchange/exchange.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/pty_server.h"
#include "sim/vendor_usb_sim.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// For the USB transports the serial port is simply closed.
class ClosedSerialPort final : public SerialPort {
 public:
  bool Enabled() const override { return false; }
  std::int32_t Write(const void*, std::uint32_t) override { return -1; }
  std::int32_t InQueCount() override { return -1; }
  std::int32_t Read(void*, std::uint32_t) override { return -1; }
};

enum class Link { Serial, DirectPty, Vendor };

std::string LinkName(const testing::TestParamInfo<Link>& info) {
  switch (info.param) {
    case Link::Serial:
      return "SerialPty";
    case Link::DirectPty:
      return "DirectUsbPty";
    case Link::Vendor:
      return "VendorUsb";
  }
  return "?";
}

ExchangeTiming FastTiming() {
  ExchangeTiming t;
  t.replyTimeout = 400ms;
  return t;
}

class ExchangeTest : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    if (GetParam() == Link::Vendor) {
      exchange_ = std::make_unique<CommandExchange>(closed_, vendor_, FastTiming());
      vendor_.PlugIn(0, machine_);
      exchange_->SetConnectionKind(ConnectionKind::VendorUsb);
      exchange_->SetVendorUsbHandle(vendor_.VendorUsbOpen(0));
      return;
    }
    pty_ = std::make_unique<sim::PtyServer>(machine_);
    if (GetParam() == Link::Serial) {
      comm_.SetDeviceName(pty_->SlavePath());
      comm_.Open();
      ASSERT_TRUE(comm_.Enabled());
      exchange_ = std::make_unique<CommandExchange>(serial_, vendor_, FastTiming());
      exchange_->SetConnectionKind(ConnectionKind::SerialPort);
      return;
    }
    exchange_ = std::make_unique<CommandExchange>(closed_, vendor_, FastTiming());
    const int fd = ::open(pty_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    exchange_->SetConnectionKind(ConnectionKind::DirectUsb);
    exchange_->SetDirectUsbHandles(UniqueFd(fd), UniqueFd(::dup(fd)));
  }

  void TearDown() override {
    exchange_.reset();
    comm_.Close();
    if (pty_) pty_->Stop();
  }

  void SetFault(sim::Fault fault, int replies) {
    if (pty_) {
      pty_->SetFault(fault, replies);
    } else {
      vendor_.SetFault(0, fault, replies);
    }
  }
  void SetLineEnd(sim::LineEnd end) {
    if (pty_) {
      pty_->SetLineEnd(end);
    } else {
      vendor_.SetLineEnd(0, end);
    }
  }
  // Waits until the outstanding reply has been handled, as the next SendCommand would.
  bool AwaitIdle(std::chrono::milliseconds bound = 2s) {
    const auto until = Clock::now() + bound;
    while (exchange_->AwaitingReply()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  MachineStatus Status() { return exchange_->Status(); }

  sim::Machine machine_;
  sim::VendorUsbSim vendor_;
  ClosedSerialPort closed_;
  std::unique_ptr<sim::PtyServer> pty_;
  TComm comm_;
  SerialPortAdapter<TComm> serial_{comm_};
  std::unique_ptr<CommandExchange> exchange_;
};

TEST_P(ExchangeTest, FourQueriesAreAnsweredInOrder) {
  for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery})
    exchange_->SendCommand(code);
  ASSERT_TRUE(AwaitIdle());
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);

  const auto st = Status();
  const auto m = machine_.State();
  EXPECT_EQ(st.PaperLength, static_cast<double>(m.hard_clip.x1) * 0.025);
  EXPECT_EQ(st.PaperWidth, static_cast<double>(m.hard_clip.y1) * 0.025);
  EXPECT_EQ(st.VectorSpeed, static_cast<double>(m.settings.speed));
  EXPECT_EQ(st.BladeForce, static_cast<double>(m.settings.force_grams));
  EXPECT_EQ(st.BladeOffset, static_cast<double>(m.settings.offset_um));
  EXPECT_EQ(st.MediaType, static_cast<double>(m.settings.media));
  EXPECT_EQ(st.XScale, m.x_scale);
  EXPECT_EQ(st.YScale, m.y_scale);
  EXPECT_EQ(st.ModelName, m.identity.model);
  EXPECT_EQ(st.TimeText, m.identity.time);
  EXPECT_EQ(st.IdentityReceived, 1);
  // Each query went out whole, on its own, and only after the one before was answered.
  EXPECT_EQ(machine_.CommandLog(),
            (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"}));
}

TEST_P(ExchangeTest, TestSquareAfterAQueryWaitsThenWritesWithoutWakingTheReader) {
  exchange_->SendCommand(ScaleQuery);
  exchange_->SendCommand(TestSquareCommand, [&] {
    // Built only once the scale reply is in.
    EXPECT_EQ(Status().XScale, machine_.State().x_scale);
    return std::string("PU;");
  });
  EXPECT_FALSE(exchange_->AwaitingReply());
  EXPECT_EQ(exchange_->PendingCommand(), TestSquareCommand);
  const auto until = Clock::now() + 1s;
  while (machine_.CommandLog().size() < 2 && Clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(machine_.CommandLog(), (std::vector<std::string>{"\x1B.R3:", "PU;"}));
}

TEST_P(ExchangeTest, RepliesSurviveSplitsLineEndsAndZeroBytes) {
  struct Case {
    const char* name;
    sim::Fault fault;
    sim::LineEnd end;
  };
  for (const Case& c : {Case{"split across polls", sim::Fault::Split, sim::LineEnd::Cr},
                        Case{"CRLF", sim::Fault::None, sim::LineEnd::CrLf},
                        Case{"zero byte", sim::Fault::ZeroByte, sim::LineEnd::Cr},
                        Case{"slow drip", sim::Fault::Drip, sim::LineEnd::Cr}}) {
    SCOPED_TRACE(c.name);
    SetLineEnd(c.end);
    SetFault(c.fault, sim::ReplyShaper::kEveryReply);
    exchange_->WithStatus([](MachineStatus& s) { s = MachineStatus{}; });
    try {
      for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery})
        exchange_->SendCommand(code);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      exchange_->AbandonOutstanding();
      continue;
    }
    ASSERT_TRUE(AwaitIdle());
    EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);
    const auto st = Status();
    EXPECT_EQ(st.PaperWidth, 1697.25);
    EXPECT_EQ(st.MediaType, static_cast<double>(machine_.State().settings.media));
    EXPECT_EQ(st.YScale, machine_.State().y_scale);
    EXPECT_EQ(st.TimeText, machine_.State().identity.time);
  }
}

TEST_P(ExchangeTest, SilentMachineFailsWithinTheBoundAndTheNextExchangeWorks) {
  SetFault(sim::Fault::Silent, 1);
  const auto start = Clock::now();
  exchange_->SendCommand(HardClipQuery);
  EXPECT_THROW(exchange_->SendCommand(SettingsQuery), NoReplyError);
  const auto waited = Clock::now() - start;
  EXPECT_LT(waited, FastTiming().replyTimeout + 400ms);
  EXPECT_FALSE(exchange_->AwaitingReply());
  // The handler that waited ends there; the next exchange starts clean.
  exchange_->SendCommand(ScaleQuery);
  exchange_->SendCommand(IdentityQuery);
  ASSERT_TRUE(AwaitIdle());
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);
  EXPECT_EQ(Status().XScale, machine_.State().x_scale);
  EXPECT_EQ(Status().ModelName, machine_.State().identity.model);
}

// A caller that sends nothing after its last query asks when the reply is due and then takes
// the failure; nothing is reported before the reply is overdue.
TEST_P(ExchangeTest, OverdueLastReplyIsTakenWithoutAFurtherQuery) {
  SetFault(sim::Fault::Silent, 1);
  exchange_->SendCommand(HardClipQuery);
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);
  const std::chrono::milliseconds left = exchange_->TimeLeftForReply();
  EXPECT_GT(left, 0ms);
  EXPECT_LE(left, FastTiming().replyTimeout + 250ms);
  std::this_thread::sleep_for(left);
  const std::exception_ptr failure = exchange_->TakeReplyFailure();
  EXPECT_THROW(std::rethrow_exception(failure), NoReplyError);
  EXPECT_FALSE(exchange_->AwaitingReply());
  EXPECT_EQ(exchange_->TimeLeftForReply(), 0ms);
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);  // reported once
}

TEST_P(ExchangeTest, GarbageGivesAConversionErrorAndTheReaderGoesOn) {
  SetFault(sim::Fault::Garbage, 1);
  exchange_->SendCommand(ScaleQuery);
  try {
    exchange_->SendCommand(HardClipQuery);
    FAIL() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a valid floating point value"), std::string::npos);
  }
  exchange_->SendCommand(HardClipQuery);
  ASSERT_TRUE(AwaitIdle());
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);
  EXPECT_EQ(Status().PaperLength, 308.625);
}

TEST_P(ExchangeTest, OverlongLineAndFloodEndInAnErrorNotAHang) {
  for (sim::Fault fault : {sim::Fault::LongLine, sim::Fault::Flood}) {
    SCOPED_TRACE(sim::FaultName(fault));
    SetFault(fault, 1);
    const auto start = Clock::now();
    exchange_->SendCommand(HardClipQuery);
    EXPECT_THROW(exchange_->SendCommand(IdentityQuery), OverlongReplyError);
    EXPECT_LT(Clock::now() - start, 1500ms);
    exchange_->AbandonOutstanding();
  }
}

TEST_P(ExchangeTest, HangUpInTheMiddleOfAReplyIsReported) {
  SetFault(sim::Fault::HangUp, 1);
  const auto start = Clock::now();
  exchange_->SendCommand(HardClipQuery);
  EXPECT_ANY_THROW(exchange_->SendCommand(SettingsQuery));
  EXPECT_LT(Clock::now() - start, FastTiming().replyTimeout + 400ms);
  EXPECT_FALSE(exchange_->AwaitingReply());
}

INSTANTIATE_TEST_SUITE_P(Transports, ExchangeTest,
                         testing::Values(Link::Serial, Link::DirectPty, Link::Vendor), LinkName);

// A peer on a raw pty that the test scripts by hand, for replies the simulator does not give:
// answers that come after the reply time-out.
class ScriptedPty {
 public:
  ScriptedPty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    EXPECT_TRUE(master_.valid());
    ::grantpt(master_.get());
    ::unlockpt(master_.get());
    termios t{};
    ::tcgetattr(master_.get(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_.get(), TCSANOW, &t);
    char name[64] = {};
    ::ptsname_r(master_.get(), name, sizeof name);
    slave_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_TRUE(slave_.valid());
  }
  UniqueFd TakeSlave() { return std::move(slave_); }
  // Reads what the tool wrote until `text` has come, or a second has passed.
  bool Expect(std::string_view text) {
    const auto until = Clock::now() + 1s;
    while (received_.find(text) == std::string::npos && Clock::now() < until) {
      pollfd p{master_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) {
        char buf[256];
        const ssize_t n = ::read(master_.get(), buf, sizeof buf);
        if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
      }
    }
    const auto at = received_.find(text);
    if (at == std::string::npos) return false;
    received_.erase(0, at + text.size());
    return true;
  }
  void Send(std::string_view text) {
    EXPECT_EQ(::write(master_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  UniqueFd master_, slave_;
  std::string received_;
};

TEST(ExchangeLateReplyTest, ALateReplyIsNeverTakenForTheNextOne) {
  // Two orders: the late reply lands before the next query is written (it is drained), or
  // after it, just ahead of the awaited reply (its layout gives it away).
  for (const bool beforeNextQuery : {true, false}) {
    SCOPED_TRACE(beforeNextQuery ? "late reply before the next query" : "late reply after it");
    ClosedSerialPort serial;
    sim::VendorUsbSim vendor;
    ScriptedPty peer;
    CommandExchange exchange(serial, vendor, FastTiming());
    exchange.SetConnectionKind(ConnectionKind::DirectUsb);
    UniqueFd slave = peer.TakeSlave();
    UniqueFd writeSide(::dup(slave.get()));
    exchange.SetDirectUsbHandles(std::move(slave), std::move(writeSide));

    exchange.SendCommand(HardClipQuery);
    ASSERT_TRUE(peer.Expect("OH;"));
    EXPECT_THROW(exchange.SendCommand(SettingsQuery), NoReplyError);

    std::thread machine([&] {
      if (beforeNextQuery) peer.Send("0,0,4000,8000\r");
      if (!peer.Expect("\x1B.R3:")) return;
      if (!beforeNextQuery) peer.Send("0,0,4000,8000\r");
      std::this_thread::sleep_for(10ms);
      peer.Send("0,5000,6000;\r");
    });
    if (beforeNextQuery) std::this_thread::sleep_for(100ms);
    exchange.SendCommand(ScaleQuery);
    const auto until = Clock::now() + 2s;
    while (exchange.AwaitingReply() && Clock::now() < until) std::this_thread::sleep_for(2ms);
    machine.join();
    EXPECT_FALSE(exchange.AwaitingReply());
    EXPECT_EQ(exchange.TakeReplyFailure(), nullptr);
    EXPECT_EQ(exchange.Status().XScale, 5000);
    EXPECT_EQ(exchange.Status().YScale, 6000);
    EXPECT_EQ(exchange.Status().PaperLength, 0);
  }
}

TEST(ExchangeHandlesTest, InvalidHandlesFailQuietlyAndBoundedly) {
  ClosedSerialPort serial;
  sim::VendorUsbSim vendor;  // nothing plugged in
  CommandExchange exchange(serial, vendor, FastTiming());
  for (ConnectionKind kind :
       {ConnectionKind::VendorUsb, ConnectionKind::DirectUsb, ConnectionKind::SerialPort}) {
    exchange.SetConnectionKind(kind);
    exchange.AbandonOutstanding();
    auto start = Clock::now();
    exchange.SendCommand(TestSquareCommand, [] { return std::string("PU;"); });  // dropped
    // A serial write, even one dropped on a closed port, is followed by its pause.
    if (kind == ConnectionKind::SerialPort) {
      EXPECT_GE(Clock::now() - start, 20ms);
    }
    start = Clock::now();
    exchange.SendCommand(HardClipQuery);
    EXPECT_ANY_THROW(exchange.SendCommand(HardClipQuery));
    EXPECT_LT(Clock::now() - start, FastTiming().replyTimeout + 400ms);
  }
}

TEST(ExchangeHandlesTest, DestroyingWhileAReplyIsAwaitedDoesNotHang) {
  ClosedSerialPort serial;
  sim::Machine machine;
  sim::VendorUsbSim vendor;
  vendor.PlugIn(0, machine);
  vendor.SetFault(0, sim::Fault::Silent);
  const auto start = Clock::now();
  {
    CommandExchange exchange(serial, vendor);
    exchange.SetConnectionKind(ConnectionKind::VendorUsb);
    exchange.SetVendorUsbHandle(vendor.VendorUsbOpen(0));
    exchange.SendCommand(IdentityQuery);
  }
  EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
}  // namespace kolt2
