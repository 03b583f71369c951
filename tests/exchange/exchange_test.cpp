// The command exchange against the cutter simulator, over each transport: a pty opened by the
// serial component, a pty standing in for a USB printer-class node, and the in-process vendor
// USB interface; and over a packet socket standing in for a printer-class node where USB
// transfers matter (each write one transfer, zero-length ones included).
#include "exchange/exchange.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "connections/printer_transport.h"
#include "connections/serial_transport.h"
#include "connections/vendor_transport.h"
#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "sim/vendor_usb_sim.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSerialWritePause = 20ms;
constexpr auto kUsbWriteBound = 1000ms;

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

std::unique_ptr<PrinterTransport> PrinterOn(UniqueFd fd, std::string name) {
  DeviceHandle write(::dup(fd.get()));
  return std::make_unique<PrinterTransport>(DeviceHandle(fd.release()), std::move(write),
                                            std::move(name), kUsbWriteBound);
}

std::unique_ptr<PrinterTransport> PrinterOn(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  return PrinterOn(std::move(fd), path);
}

// Waits until the outstanding reply has been handled, as the next SendCommand would.
bool AwaitIdle(const CommandExchange& exchange, std::chrono::milliseconds bound = 2s) {
  const auto until = Clock::now() + bound;
  while (exchange.AwaitingReply()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class ExchangeTest : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    exchange_ = std::make_unique<CommandExchange>(FastTiming());
    if (GetParam() == Link::Vendor) {
      vendor_.PlugIn(0, machine_);
      exchange_->Attach(
          std::make_unique<VendorTransport>(vendor_, vendor_.VendorUsbOpen(0), "ORV USB0"));
      return;
    }
    pty_ = std::make_unique<sim::PtyServer>(machine_);
    if (GetParam() == Link::Serial) {
      comm_.SetDeviceName(pty_->SlavePath());
      comm_.Open();
      ASSERT_TRUE(comm_.Enabled());
      exchange_->Attach(std::make_unique<SerialTransport>(comm_, kSerialWritePause));
      return;
    }
    exchange_->Attach(PrinterOn(pty_->SlavePath()));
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

  MachineStatus Status() { return exchange_->Status(); }

  sim::Machine machine_;
  sim::VendorUsbSim vendor_;
  std::unique_ptr<sim::PtyServer> pty_;
  TComm comm_;
  std::unique_ptr<CommandExchange> exchange_;
};

TEST_P(ExchangeTest, FourQueriesAreAnsweredInOrder) {
  for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery})
    exchange_->SendCommand(code);
  ASSERT_TRUE(AwaitIdle(*exchange_));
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

// A sequential caller (a command-line program) must know the identity is in before it decides on
// the mark-offset query: the public wait gives it that, and raises what went wrong.
TEST_P(ExchangeTest, TheWaitForTheReplyReturnsOnceItIsParsedOrRaisesItsFailure) {
  exchange_->SendCommand(IdentityQuery);
  exchange_->AwaitReply();
  EXPECT_FALSE(exchange_->AwaitingReply());
  EXPECT_EQ(Status().ModelName, machine_.State().identity.model);
  exchange_->AwaitReply();  // nothing awaited: returns at once

  SetFault(sim::Fault::Silent, 1);
  exchange_->SendCommand(MarkOffsetQuery);
  const auto start = Clock::now();
  EXPECT_THROW(exchange_->AwaitReply(), NoReplyError);
  EXPECT_LT(Clock::now() - start, FastTiming().replyTimeout + 400ms);
  EXPECT_NO_THROW(exchange_->AwaitReply());  // raised once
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
    // A pty keeps no transfer bounds: a reply dripped a byte at a time reaches a read in pieces
    // of any length, where a USB device sends a reply in one transfer (or, UsbRepliesTest, in
    // parts its layout tells apart).
    if (c.fault == sim::Fault::Drip && GetParam() == Link::DirectPty) continue;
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
    ASSERT_TRUE(AwaitIdle(*exchange_));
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
  ASSERT_TRUE(AwaitIdle(*exchange_));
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
  ASSERT_NE(failure, nullptr);  // rethrowing a null failure would be undefined
  EXPECT_THROW(std::rethrow_exception(failure), NoReplyError);
  EXPECT_FALSE(exchange_->AwaitingReply());
  EXPECT_EQ(exchange_->TimeLeftForReply(), 0ms);
  EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);  // reported once
}

TEST_P(ExchangeTest, GarbageGivesAConversionErrorAndTheReaderGoesOn) {
  // With its line end, and over USB also without: a part that never takes the awaited layout is
  // handed over once the device has gone quiet.
  for (const sim::LineEnd end : {sim::LineEnd::Cr, sim::LineEnd::None}) {
    if (end == sim::LineEnd::None && GetParam() == Link::Serial) continue;
    SCOPED_TRACE(end == sim::LineEnd::Cr ? "CR" : "no line end");
    SetLineEnd(end);
    SetFault(sim::Fault::Garbage, 1);
    exchange_->SendCommand(ScaleQuery);
    try {
      exchange_->SendCommand(HardClipQuery);
      ADD_FAILURE() << "no conversion error";
      exchange_->AbandonOutstanding();
      continue;
    } catch (const ConversionError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid floating point value"),
                std::string::npos);
    }
    exchange_->SendCommand(HardClipQuery);
    ASSERT_TRUE(AwaitIdle(*exchange_));
    EXPECT_EQ(exchange_->TakeReplyFailure(), nullptr);
    EXPECT_EQ(Status().PaperLength, 308.625);
  }
}

TEST_P(ExchangeTest, OverlongLineAndFloodEndInAnErrorNotAHang) {
  for (sim::Fault fault : {sim::Fault::LongLine, sim::Fault::Flood}) {
    SCOPED_TRACE(sim::FaultName(fault));
    SetFault(fault, 1);
    const auto start = Clock::now();
    exchange_->SendCommand(HardClipQuery);
    if (fault == sim::Fault::LongLine && GetParam() != Link::Serial) {
      // Over USB the first read already holds the whole reply, padding aside, and the padding
      // that follows is no reply: neither it nor the next query fails.
      exchange_->SendCommand(IdentityQuery);
      exchange_->AwaitReply();
      EXPECT_EQ(Status().PaperLength, 308.625);
      EXPECT_EQ(Status().ModelName, machine_.State().identity.model);
    } else {
      EXPECT_THROW(exchange_->SendCommand(IdentityQuery), OverlongReplyError);
    }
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

// What the tuning writes may take from: only replies parsed, whole and without error, on the
// connection attached now.
TEST_P(ExchangeTest, RepliesReadOnThisConnectionAreRecordedUntilTheNextAttach) {
  exchange_->SendCommand(ScaleQuery);
  exchange_->SendCommand(IdentityQuery);
  exchange_->AwaitReply();
  EXPECT_TRUE(exchange_->ReadOnConnection(ScaleQuery));
  EXPECT_TRUE(exchange_->ReadOnConnection(IdentityQuery));
  EXPECT_FALSE(exchange_->ReadOnConnection(MarkOffsetQuery));
  EXPECT_FALSE(exchange_->ReadOnConnection(TestSquareCommand));

  for (const sim::Fault fault : {sim::Fault::Garbage, sim::Fault::Silent}) {
    SCOPED_TRACE(sim::FaultName(fault));
    SetFault(fault, 1);
    exchange_->SendCommand(SettingsQuery);
    EXPECT_ANY_THROW(exchange_->AwaitReply());
    EXPECT_FALSE(exchange_->ReadOnConnection(SettingsQuery));
    exchange_->AbandonOutstanding();
  }
  exchange_->SendCommand(SettingsQuery);
  exchange_->AwaitReply();
  EXPECT_TRUE(exchange_->ReadOnConnection(SettingsQuery));

  exchange_->ForgetReading(ScaleQuery);
  EXPECT_FALSE(exchange_->ReadOnConnection(ScaleQuery));
  EXPECT_TRUE(exchange_->ReadOnConnection(IdentityQuery));

  // A new connection, or none, has read nothing yet.
  exchange_->Attach(nullptr);
  for (const std::uint32_t code : {SettingsQuery, IdentityQuery})
    EXPECT_FALSE(exchange_->ReadOnConnection(code)) << code;
}

INSTANTIATE_TEST_SUITE_P(Transports, ExchangeTest,
                         testing::Values(Link::Serial, Link::DirectPty, Link::Vendor), LinkName);

// ---- USB replies as the device sends them ----

// A USB printer-class device with the simulator behind it, on one end of a packet socket pair:
// every chunk the simulator shapes goes out as one message, which one read takes whole, as one
// USB transfer is one read of the usblp node; a zero-length chunk is a zero-length message.
class PacketDevice {
 public:
  PacketDevice(sim::Machine& machine, const sim::FaultTimings& timings)
      : machine_(machine), shaper_(sim::LineEnd::Cr, timings), stop_(::eventfd(0, EFD_CLOEXEC)) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    device_.reset(ends[0]);
    tool_.reset(ends[1]);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PacketDevice() {
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(stop_.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    thread_.join();
  }
  UniqueFd TakeToolSide() { return std::move(tool_); }
  sim::ReplyShaper& Shaper() { return shaper_; }

 private:
  // False once the device is asked to stop.
  bool Pause(std::chrono::milliseconds delay) {
    pollfd p{stop_.get(), POLLIN, 0};
    return RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(delay.count())); }) == 0;
  }
  void Serve() {
    char buffer[512];
    for (;;) {
      pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {device_.get(), POLLIN, 0}};
      if (RetryOnEintr([&] { return ::poll(fds, 2, -1); }) < 0 || fds[0].revents) return;
      const ssize_t n = RetryOnEintr([&] { return ::read(device_.get(), buffer, sizeof buffer); });
      if (n <= 0) return;
      for (const std::string& reply :
           machine_.Receive(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        for (const sim::Chunk& chunk : shaper_.Shape(reply)) {
          if (!Pause(chunk.delay)) return;
          (void)!::send(device_.get(), chunk.bytes.data(), chunk.bytes.size(), 0);
        }
      }
    }
  }

  sim::Machine& machine_;
  sim::ReplyShaper shaper_;
  UniqueFd device_, tool_, stop_;
  std::thread thread_;
};

enum class UsbLink { Printer, Vendor };

// How the device ends its replies; the fault, when there is one, hits every reply.
struct ReplyRow {
  const char* name;
  sim::LineEnd first;  // the first reply
  sim::LineEnd rest;   // every later one
  sim::Fault fault = sim::Fault::None;
};

class UsbRepliesTest : public testing::TestWithParam<UsbLink> {
 protected:
  UsbRepliesTest() {
    // A reply that the exchange took only after the quiet gap would come after the reply
    // time-out, and so fail the test: every row must be read as the device sends it.
    ExchangeTiming timing;
    timing.usbQuietGap = 10s;
    exchange_ = std::make_unique<CommandExchange>(timing);
  }

  // Plugs in a fresh device with these timings and attaches its transport.
  void Plug(const sim::FaultTimings& timings) {
    if (GetParam() == UsbLink::Vendor) {
      vendor_.PlugIn(0, machine_, sim::LineEnd::Cr, timings);
      exchange_->Attach(
          std::make_unique<VendorTransport>(vendor_, vendor_.VendorUsbOpen(0), "ORV USB0"));
      return;
    }
    device_ = std::make_unique<PacketDevice>(machine_, timings);
    exchange_->Attach(PrinterOn(device_->TakeToolSide(), "/dev/usb/lp0"));
  }
  void SetLineEnd(sim::LineEnd end) {
    if (device_) {
      device_->Shaper().SetLineEnd(end);
    } else {
      vendor_.SetLineEnd(0, end);
    }
  }
  void SetFault(sim::Fault fault) {
    if (device_) {
      device_->Shaper().SetFault(fault);
    } else {
      vendor_.SetFault(0, fault);
    }
  }

  sim::Machine machine_;
  sim::VendorUsbSim vendor_;
  std::unique_ptr<PacketDevice> device_;
  std::unique_ptr<CommandExchange> exchange_;
};

TEST_P(UsbRepliesTest, EachReplyIsTakenAsTheDeviceSendsIt) {
  using sim::LineEnd;
  const ReplyRow rows[] = {
      {"no CR", LineEnd::None, LineEnd::None},
      {"CR", LineEnd::Cr, LineEnd::Cr},
      {"CRLF", LineEnd::CrLf, LineEnd::CrLf},
      {"CR only after the first reply", LineEnd::None, LineEnd::Cr},
      {"CR on the first reply only", LineEnd::Cr, LineEnd::None},
      {"split in two transfers 50 ms apart", LineEnd::None, LineEnd::None, sim::Fault::Split},
      {"split in two transfers 50 ms apart, CR", LineEnd::Cr, LineEnd::Cr, sim::Fault::Split},
      {"a zero-length read before each reply", LineEnd::None, LineEnd::None,
       sim::Fault::ZeroLength},
  };
  sim::FaultTimings timings;
  timings.split_pause = 50ms;
  for (const ReplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    Plug(timings);
    SetFault(row.fault);
    SetLineEnd(row.first);
    exchange_->WithStatus([](MachineStatus& s) { s = MachineStatus{}; });
    machine_.ClearHistory();
    try {
      for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery}) {
        exchange_->SendCommand(code);
        exchange_->AwaitReply();
        SetLineEnd(row.rest);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      exchange_->AbandonOutstanding();
      continue;
    }
    const MachineStatus st = exchange_->Status();
    const sim::MachineState m = machine_.State();
    EXPECT_EQ(st.PaperWidth, static_cast<double>(m.hard_clip.y1) * 0.025);
    EXPECT_EQ(st.MediaType, static_cast<double>(m.settings.media));
    EXPECT_EQ(st.YScale, m.y_scale);
    EXPECT_EQ(st.ModelName, m.identity.model);
    EXPECT_EQ(st.TimeText, m.identity.time);
    EXPECT_EQ(machine_.CommandLog(),
              (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"}));
  }
}

std::string UsbLinkName(const testing::TestParamInfo<UsbLink>& info) {
  return info.param == UsbLink::Printer ? "PrinterClass" : "VendorUsb";
}

INSTANTIATE_TEST_SUITE_P(UsbTransports, UsbRepliesTest,
                         testing::Values(UsbLink::Printer, UsbLink::Vendor), UsbLinkName);

// ---- late replies ----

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
    ScriptedPty peer;
    CommandExchange exchange(FastTiming());
    exchange.Attach(PrinterOn(peer.TakeSlave(), "/dev/usb/lp0"));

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

// ---- connections that reach nothing ----

TEST(ExchangeConnectionTest, ConnectionsThatReachNothingFailQuietlyAndBoundedly) {
  sim::VendorUsbSim vendor;  // nothing plugged in
  TComm closed;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Transport>()> make;
    bool serialPause;
  };
  const Case cases[] = {
      {"vendor handle -1",
       [&] { return std::make_unique<VendorTransport>(vendor, -1, "ORV USB0"); }, false},
      {"printer handles that did not open",
       [] {
         return std::make_unique<PrinterTransport>(DeviceHandle(), DeviceHandle(), "/dev/usb/lp0",
                                                   kUsbWriteBound);
       },
       false},
      // A serial write, even one dropped on a closed port, is followed by its pause.
      {"closed serial port",
       [&] { return std::make_unique<SerialTransport>(closed, kSerialWritePause); }, true},
      {"nothing attached", [] { return std::unique_ptr<Transport>(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandExchange exchange(FastTiming());
    exchange.Attach(c.make());
    auto start = Clock::now();
    EXPECT_EQ(exchange.WriteToMachine("PU;"), WriteResult::NoConnection());
    if (c.serialPause) {
      EXPECT_GE(Clock::now() - start, kSerialWritePause);
    }
    start = Clock::now();
    exchange.SendCommand(HardClipQuery);
    EXPECT_ANY_THROW(exchange.SendCommand(HardClipQuery));
    EXPECT_LT(Clock::now() - start, FastTiming().replyTimeout + 400ms);
  }
}

// A connection whose writes are scripted, to count what reaches it.
class CountingConnection final : public Transport {
 public:
  CountingConnection(WriteError error, int& writes) : error_(error), writes_(writes) {}
  const std::string& Name() const override { return name_; }
  Framing ReplyFraming() const override { return Framing::ReadPerReply; }
  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    ++writes_;
    return WriteResult::Of(bytes.size(), 0, error_);
  }
  PassResult ReadPass(LineAssembler&, PassWait& wait) override {
    wait.Wait();
    return PassResult::Nothing;
  }
  Drained Drain() override { return {}; }

 private:
  const std::string name_ = "/dev/usb/lp0";
  const WriteError error_;
  int& writes_;
};

TEST(ExchangeConnectionTest, OnceADeviceIsFoundGoneLaterWritesFailAtOnceUntilTheNextAttach) {
  const WriteResult gone{WriteStatus::Failed, 0, WriteError::Gone};
  int goneWrites = 0;
  CommandExchange exchange(FastTiming());
  exchange.Attach(std::make_unique<CountingConnection>(WriteError::Gone, goneWrites));
  EXPECT_EQ(exchange.WriteToMachine("\x1B.C1;16;2:"), gone);
  EXPECT_EQ(exchange.WriteToMachine("\x1B.C1;0;:"), gone);
  EXPECT_EQ(exchange.SendCommand(TestSquareCommand, [] { return std::string("PU;"); }), gone);
  EXPECT_EQ(goneWrites, 1);

  // Any other failure leaves the device to be asked again.
  int ioWrites = 0;
  exchange.Attach(std::make_unique<CountingConnection>(WriteError::Io, ioWrites));
  EXPECT_EQ(exchange.WriteToMachine("PU;").error, WriteError::Io);
  EXPECT_EQ(exchange.WriteToMachine("PU;").error, WriteError::Io);
  EXPECT_EQ(ioWrites, 2);
}

TEST(ExchangeConnectionTest, AttachingReplacesTheConnectionAndClosesTheOldOne) {
  sim::Machine first, second;
  sim::VendorUsbSim vendor;
  vendor.PlugIn(0, first);
  vendor.PlugIn(1, second);
  second.SetModel("Orca 60");
  CommandExchange exchange(FastTiming());
  const std::int32_t firstHandle = vendor.VendorUsbOpen(0);
  exchange.Attach(std::make_unique<VendorTransport>(vendor, firstHandle, "ORV USB0"));
  // A query still outstanding on the first connection when the second is attached: abandoned,
  // and its reply is not taken for the second connection's.
  vendor.SetFault(0, sim::Fault::Silent);
  exchange.SendCommand(IdentityQuery);
  exchange.Attach(std::make_unique<VendorTransport>(vendor, vendor.VendorUsbOpen(1), "ORV USB1"));
  EXPECT_FALSE(exchange.AwaitingReply());
  EXPECT_EQ(vendor.VendorUsbClose(firstHandle), -1) << "the replaced handle is still open";

  exchange.SendCommand(IdentityQuery);
  exchange.AwaitReply();
  EXPECT_EQ(exchange.Status().ModelName, "Orca 60");
  EXPECT_EQ(first.CommandLog(), std::vector<std::string>{"\x1B.R4:"});
}

TEST(ExchangeConnectionTest, DestroyingWhileAReplyIsAwaitedDoesNotHang) {
  sim::Machine machine;
  sim::VendorUsbSim vendor;
  vendor.PlugIn(0, machine);
  vendor.SetFault(0, sim::Fault::Silent);
  const auto start = Clock::now();
  {
    CommandExchange exchange;
    exchange.Attach(std::make_unique<VendorTransport>(vendor, vendor.VendorUsbOpen(0), "ORV USB0"));
    exchange.SendCommand(IdentityQuery);
  }
  EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
}  // namespace kolt2
