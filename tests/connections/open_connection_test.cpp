#include "connections/open_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections/printer_transport.h"
#include "connections/serial_transport.h"
#include "connections/vendor_transport.h"
#include "serial/comm.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/memory_devices.h"
#include "tests/serial/fake_comm_port.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using test::FakeDeviceNode;
using test::FakeVendorUsb;
using test::MemoryDevices;
using Entries = std::vector<ConnectionEntry>;
using Texts = std::vector<std::string>;

constexpr auto Direct = ConnectionKind::DirectUsb;
constexpr auto Serial = ConnectionKind::SerialPort;
constexpr auto Vendor = ConnectionKind::VendorUsb;

// The serial component over a scripted back-end, so that the modem lines read as a test wants
// them: a name the test did not declare present stays closed (as a name with no node behind it);
// one it did opens, and what reaches the port is logged ("open <name>", "modem" for each line
// query, "close" when the port is let go of). The modem status read by successive queries comes
// from `lines`, the last entry repeating.
class ScriptedComm final : public TComm {
 public:
  explicit ScriptedComm(Texts& log) : log_(log) {}
  std::vector<std::uint32_t> lines{0};
  bool failSetup = false;
  // The device names that have a node behind them. Declared rather than looked up in the file
  // system, which does not list every kind of node (a named pipe on Windows).
  std::vector<std::string> present;

 protected:
  void CreateHandle() override {
    log_.push_back("open " + DeviceName());
    if (std::find(present.begin(), present.end(), DeviceName()) == present.end()) return;
    auto fake = std::make_shared<testing::FakeCommPort>();
    if (failSetup) fake->FailSetCommTimeouts(EINVAL);
    AssignHandle(std::make_shared<LoggedPort>(log_, std::move(fake), lines));
  }

 private:
  // Passes everything on to the fake, logging the modem queries and its closing.
  class LoggedPort final : public serial_os::CommPort {
   public:
    LoggedPort(Texts& log, std::shared_ptr<testing::FakeCommPort> fake,
               std::vector<std::uint32_t> lines)
        : log_(log), fake_(std::move(fake)), lines_(std::move(lines)) {}
    ~LoggedPort() override { log_.push_back("close"); }
    bool IsCharacterDevice() const override { return true; }
    serial_os::OsError SetCommMask(std::uint32_t m) override { return fake_->SetCommMask(m); }
    serial_os::OsError SetupComm(std::uint32_t i, std::uint32_t o) override {
      return fake_->SetupComm(i, o);
    }
    serial_os::OsError GetCommState(CommDcb& d) override { return fake_->GetCommState(d); }
    serial_os::OsError SetCommState(const CommDcb& d) override { return fake_->SetCommState(d); }
    serial_os::OsError SetCommTimeouts(const CommTimeouts& t) override {
      return fake_->SetCommTimeouts(t);
    }
    Transfer Write(const void* b, std::uint32_t n) override { return fake_->Write(b, n); }
    Transfer Read(void* b, std::uint32_t n) override { return fake_->Read(b, n); }
    serial_os::OsError ClearCommError(std::uint32_t* e, CommStatus* s) override {
      return fake_->ClearCommError(e, s);
    }
    serial_os::OsError PurgeComm(std::uint32_t f) override { return fake_->PurgeComm(f); }
    serial_os::OsError EscapeCommFunction(std::uint32_t f) override {
      return fake_->EscapeCommFunction(f);
    }
    serial_os::OsError GetCommModemStatus(std::uint32_t* status) override {
      log_.push_back("modem");
      *status = lines_[std::min(queries_++, lines_.size() - 1)];
      return 0;
    }
    bool WaitCommEvent(std::uint32_t* e) override { return fake_->WaitCommEvent(e); }
    void AbortWaitCommEvent() override { fake_->AbortWaitCommEvent(); }

   private:
    Texts& log_;
    const std::shared_ptr<testing::FakeCommPort> fake_;
    const std::vector<std::uint32_t> lines_;
    std::size_t queries_ = 0;
  };

  Texts& log_;
};

struct OpenBench {
  MemoryDevices devices;
  CUsbIF usb{devices};
  Texts log;
  FakeVendorUsb vendor{{}, log};
  CommandExchange exchange;
  ScriptedComm comm{log};
  std::deque<FakeDeviceNode> nodes;

  ~OpenBench() { comm.Close(); }

  FakeDeviceNode& AddPrinter(unsigned n) {
    FakeDeviceNode& node = nodes.emplace_back();
    devices.AddPrinter("/dev/usb/lp" + std::to_string(n), &node);
    return node;
  }

  // Opens as the Connect handler does, and attaches what came out.
  OpenOutcome Open(ConnectionKind kind, const ConnectionChoice& choice,
                   const Entries& entries = {}) {
    return Open(vendor, kind, choice, entries);
  }
  // The same through another vendor library; detail receives the line the window would show.
  OpenOutcome Open(VendorUsb& library, ConnectionKind kind, const ConnectionChoice& choice,
                   const Entries& entries = {}) {
    OpenedConnection opened = OpenConnection({comm, exchange, usb, library}, kind, choice, entries,
                                             {}, [this](std::chrono::milliseconds d) {
                                               log.push_back("pause " + std::to_string(d.count()));
                                             });
    detail = opened.detail.English();
    exchange.Attach(std::move(opened.transport));
    return opened.outcome;
  }
  std::string detail = "(not set)";

  // What the exchange holds now, when it is of type T.
  template <typename T>
  const T* Attached() {
    return dynamic_cast<const T*>(&exchange.Attached());
  }
};

TEST(OpenConnection, SerialPortWithoutALiveLineIsClosedAgain) {
  FakeDeviceNode pty;  // opens, but shows no modem line
  struct Case {
    std::string text;
    std::string deviceName;
    Texts log;
  };
  const Case cases[] = {
      // A path with nothing behind it, and a typed name that names no port: nothing opens.
      {"/nonexistent/ttyKOLT", "/nonexistent/ttyKOLT", {"open /nonexistent/ttyKOLT"}},
      {"COM99", "COM99", {"open COM99"}},
      {pty.Path(), pty.Path(), {"open " + pty.Path(), "modem", "modem", "modem", "modem", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenBench bench;
    bench.comm.present = {pty.Path()};
    EXPECT_EQ(bench.Open(Serial, {c.text, -1}), OpenOutcome::NoLiveModemLine);
    EXPECT_FALSE(bench.comm.Enabled());
    EXPECT_EQ(bench.comm.DeviceName(), c.deviceName);
    EXPECT_EQ(bench.log, c.log);
    // The port stays the connection: a write to it is dropped, after its pause.
    const auto* serial = bench.Attached<SerialTransport>();
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->Name(), c.deviceName);
    EXPECT_EQ(bench.exchange.WriteToMachine("PU;"), WriteResult::NoConnection());
  }
}

// DSR, CTS, RING and RLSD are asked in that order, all four even once one is on: each row has
// only the line asked at one position on, and that is enough.
TEST(OpenConnection, ModemLinesAreAskedDsrCtsRingRlsdAndAllFour) {
  FakeDeviceNode pty;
  const std::uint32_t asked[] = {kMsDsrOn, kMsCtsOn, kMsRingOn, kMsRlsdOn};
  for (std::size_t on = 0; on < std::size(asked); ++on) {
    SCOPED_TRACE(on);
    OpenBench bench;
    bench.comm.present = {pty.Path()};
    bench.comm.lines = {0, 0, 0, 0};
    bench.comm.lines[on] = asked[on];
    EXPECT_EQ(bench.Open(Serial, {pty.Path(), 1}), OpenOutcome::Opened);
    EXPECT_TRUE(bench.comm.Enabled());
    EXPECT_EQ(bench.log,
              (Texts{"open " + pty.Path(), "modem", "modem", "modem", "modem", "pause 20"}));
    EXPECT_EQ(bench.detail, "");
  }
  // Each line answered at a position where another is asked: none counts.
  OpenBench bench;
  bench.comm.present = {pty.Path()};
  bench.comm.lines = {kMsCtsOn, kMsDsrOn, kMsRlsdOn, kMsRingOn};
  EXPECT_EQ(bench.Open(Serial, {pty.Path(), 1}), OpenOutcome::NoLiveModemLine);
}

TEST(OpenConnection, SerialSetupErrorsPassThrough) {
  FakeDeviceNode pty;
  OpenBench bench;
  bench.comm.present = {pty.Path()};
  bench.comm.failSetup = true;
  EXPECT_THROW(bench.Open(Serial, {pty.Path(), -1}), std::runtime_error);
}

TEST(OpenConnection, AnOpenSerialPortIsClosedBeforeAnyOtherOpen) {
  FakeDeviceNode pty;
  for (const ConnectionKind next : {Vendor, Direct, Serial}) {
    SCOPED_TRACE(static_cast<int>(next));
    OpenBench bench;
    bench.comm.present = {pty.Path()};
    bench.vendor.devices = {0};
    FakeDeviceNode& printer = bench.AddPrinter(0);
    ASSERT_EQ(bench.usb.FindDevices(), 1);
    bench.comm.lines = {kMsCtsOn};
    ASSERT_EQ(bench.Open(Serial, {pty.Path(), -1}), OpenOutcome::Opened);
    bench.log.clear();

    const Entries entries{{"M", Direct, 0}, {"ORV USB0", Vendor, 0}};
    const ConnectionChoice choice = next == Vendor   ? ConnectionChoice{"ORV USB0", 1}
                                    : next == Direct ? ConnectionChoice{"M", 0}
                                                     : ConnectionChoice{pty.Path(), -1};
    EXPECT_EQ(bench.Open(next, choice, entries), OpenOutcome::Opened);
    Texts expected{"close", "pause 20"};
    if (next == Vendor) expected.push_back("open 0");
    if (next == Serial)
      expected.insert(expected.end(),
                      {"open " + pty.Path(), "modem", "modem", "modem", "modem", "pause 20"});
    EXPECT_EQ(bench.log, expected);
    EXPECT_EQ(bench.comm.Enabled(), next == Serial);
    if (next == Direct) {
      const auto* held = bench.Attached<PrinterTransport>();
      ASSERT_NE(held, nullptr);
      EXPECT_TRUE(printer.Holds(held->ReadHandle()));
      EXPECT_EQ(held->Name(), "/dev/usb/lp0");
    }
  }
}

TEST(OpenConnection, VendorEntryOpensTheDeviceItNames) {
  OpenBench bench;
  bench.vendor.devices = {0, 2};
  const Entries entries{{"ORV USB0", Vendor, 0}, {"ORV USB2", Vendor, 2}};
  // The handle the exchange holds, and the name it goes by.
  using Held = std::pair<std::int32_t, std::string>;
  const auto held = [&] {
    const auto* vendor = bench.Attached<VendorTransport>();
    return vendor == nullptr ? Held{-2, ""} : Held{vendor->Handle(), vendor->Name()};
  };

  EXPECT_EQ(bench.Open(Vendor, {"ORV USB2", 1}, entries), OpenOutcome::Opened);
  EXPECT_EQ(held(), Held(102, "ORV USB2"));
  EXPECT_EQ(bench.Open(Vendor, {"ORV USB", -1}, entries), OpenOutcome::Opened);  // typed
  EXPECT_EQ(held(), Held(100, "ORV USB0"));
  EXPECT_EQ(bench.Open(Vendor, {"ORV USB1", -1}, entries), OpenOutcome::Opened);  // none there
  EXPECT_EQ(held(), Held(-1, "ORV USB1"));
  EXPECT_EQ(bench.exchange.WriteToMachine("PU;"), WriteResult::NoConnection());
  // Each replaced handle was released once the new connection was attached.
  EXPECT_EQ(bench.log, (Texts{"open 2", "open 0", "close 102", "open 1", "close 100"}));
}

TEST(OpenConnection, DirectUsbOpensTheChosenEntrysDevice) {
  OpenBench bench;
  bench.devices.singleOpen = true;
  bench.devices.AddPrinter("/dev/usb/lp0", nullptr);  // got no entry: it did not open
  FakeDeviceNode& second = bench.AddPrinter(1);
  ASSERT_EQ(bench.usb.FindDevices(), 2);
  const Entries entries{{"M2", Direct, 1}};

  // Twice: connecting again to the device we hold must not be refused as busy.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(bench.Open(Direct, {"M2", 0}, entries), OpenOutcome::Opened);
    const auto* held = bench.Attached<PrinterTransport>();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(second.Holds(held->ReadHandle()));
    EXPECT_EQ(held->Name(), "/dev/usb/lp1");
    EXPECT_EQ(second.OpenCount(), 2);  // its read and its write handle
  }
  EXPECT_EQ(bench.usb.Path(1), "/dev/usb/lp1");
}

TEST(OpenConnection, DirectUsbWithoutAValidDeviceConnectsNothing) {
  const Entries entries{{"M", Direct, 0}, {"/dev/ttyS0", Serial, -1}, {"Gone", Direct, 5}};
  const ConnectionChoice choices[] = {
      {"", -1},           // nothing selected
      {"M", 7},           // past the entries
      {"/dev/ttyS0", 1},  // not a direct USB entry
      {"Gone", 2},        // its device is no longer in the table
  };
  for (const ConnectionChoice& choice : choices) {
    SCOPED_TRACE(choice.text);
    OpenBench bench;
    FakeDeviceNode& node = bench.AddPrinter(0);
    ASSERT_EQ(bench.usb.FindDevices(), 1);
    ASSERT_EQ(bench.Open(Direct, {"M", 0}, entries), OpenOutcome::Opened);

    EXPECT_EQ(bench.Open(Direct, choice, entries), OpenOutcome::NoDeviceChosen);
    // The previous connection is dropped, so nothing is written to a device the user was told
    // is not connected.
    EXPECT_EQ(bench.Attached<PrinterTransport>(), nullptr);
    EXPECT_EQ(bench.exchange.WriteToMachine("PU;"), WriteResult::NoConnection());
    EXPECT_EQ(node.OpenCount(), 0);
  }
}

// A device that was listed but does not open at Connect: the user learns why at once, instead of
// waiting for a reply that cannot come, and nothing is kept or sent.
TEST(OpenConnection, DirectUsbDeviceThatDoesNotOpenIsReportedWithWhy) {
  const Entries entries{{"M", Direct, 0}};
  for (const DeviceError error :
       {DeviceError::PermissionDenied, DeviceError::NotFound, DeviceError::Busy}) {
    SCOPED_TRACE(static_cast<int>(error));
    OpenBench bench;
    bench.devices.singleOpen = true;
    FakeDeviceNode& node = bench.AddPrinter(0);
    ASSERT_EQ(bench.usb.FindDevices(), 1);
    ASSERT_EQ(bench.Open(Direct, {"M", 0}, entries), OpenOutcome::Opened);
    EXPECT_EQ(bench.detail, "");

    DeviceHandle otherProgram;
    if (error == DeviceError::PermissionDenied) bench.devices.refused["/dev/usb/lp0"] = error;
    if (error == DeviceError::NotFound) bench.devices.printers->front().node = nullptr;
    if (error == DeviceError::Busy) otherProgram = node.Open();
    EXPECT_EQ(bench.Open(Direct, {"M", 0}, entries), OpenOutcome::DeviceNotOpened);
    EXPECT_EQ(bench.detail,
              MemoryDevices::Describe(error, "/dev/usb/lp0", os::NodeKind::UsbPrinter));
    EXPECT_EQ(bench.Attached<PrinterTransport>(), nullptr);
    EXPECT_EQ(node.OpenCount(), error == DeviceError::Busy ? 1 : 0);
    EXPECT_EQ(node.Received(), "");
  }
}

TEST(OpenConnection, VendorDeviceThatCannotBeOpenedOrClaimedIsReportedWithWhy) {
  const VendorRefusal refusedNode{DeviceError::PermissionDenied, "/dev/bus/usb/001/004"};
  const VendorRefusal heldNode{DeviceError::Busy, "/dev/bus/usb/001/005"};
  struct Case {
    const char* text;
    OpenOutcome outcome;
    std::int32_t handle;  // what the exchange holds afterwards (-1 also for nothing)
    Texts log;            // of the inner library, after the first connection's open
    std::vector<std::int32_t> claims;
    std::string detailStart;
  };
  const Case cases[] = {
      {"ORV USB0", OpenOutcome::Opened, 100, {"open 0", "close 105"}, {105, 100}, ""},
      {"ORV USB1",
       OpenOutcome::DeviceNotOpened,
       -1,
       {"close 105"},
       {105},
       MemoryDevices::Describe(refusedNode.error, refusedNode.devicePath, os::NodeKind::UsbDevice)},
      {"ORV USB2",
       OpenOutcome::DeviceNotOpened,
       -1,
       {"open 2", "close 102", "close 105"},
       {105, 102},
       MemoryDevices::Describe(refusedNode.error, refusedNode.devicePath, os::NodeKind::UsbDevice)},
      {"ORV USB3",
       OpenOutcome::DeviceNotOpened,
       -1,
       {"open 3", "close 103", "close 105"},
       {105, 103},
       MemoryDevices::Describe(heldNode.error, heldNode.devicePath, os::NodeKind::UsbDevice)},
      // No device at all: as before, -1 is held without a word.
      {"ORV USB4", OpenOutcome::Opened, -1, {"open 4", "close 105"}, {105}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenBench bench;
    bench.vendor.devices = {0, 2, 3, 5};
    test::RefusingVendorUsb library(bench.vendor);
    library.refusedOpens = {{1, refusedNode}};
    library.refusedClaims = {{2, refusedNode}, {3, heldNode}};
    // A connection held before, which the new one replaces whatever becomes of it.
    ASSERT_EQ(bench.Open(library, Vendor, {"ORV USB5", -1}), OpenOutcome::Opened);
    bench.log.clear();

    EXPECT_EQ(bench.Open(library, Vendor, {c.text, -1}), c.outcome);
    const auto* held = bench.Attached<VendorTransport>();
    EXPECT_EQ(held != nullptr ? held->Handle() : -1, c.handle);
    EXPECT_EQ(bench.log, c.log);
    EXPECT_EQ(library.Claims(), c.claims);
    EXPECT_EQ(bench.detail.rfind(c.detailStart, 0), 0u) << bench.detail;
    EXPECT_EQ(bench.detail.empty(), c.detailStart.empty()) << bench.detail;
    bench.exchange.Attach(nullptr);  // the library it holds goes before the bench
  }
}

// A library that cannot be used at all (the maker's library not installed): the Connect says so
// in the library's own words, and holds no connection, not even one on -1.
TEST(OpenConnection, VendorLibraryThatCannotBeUsedIsReportedInItsOwnWords) {
  OpenBench bench;
  bench.vendor.devices = {0};
  test::RefusingVendorUsb library(bench.vendor);
  ASSERT_EQ(bench.Open(library, Vendor, {"ORV USB0", -1}), OpenOutcome::Opened);
  library.unavailable = "The maker's USB library is not installed.";

  EXPECT_EQ(bench.Open(library, Vendor, {"ORV USB0", -1}), OpenOutcome::DeviceNotOpened);
  EXPECT_EQ(bench.detail, "The maker's USB library is not installed.");
  EXPECT_EQ(bench.Attached<VendorTransport>(), nullptr);
  EXPECT_EQ(library.Claims(), (std::vector<std::int32_t>{100}));  // the first Connect's only
  bench.exchange.Attach(nullptr);
}

}  // namespace
}  // namespace kolt2
