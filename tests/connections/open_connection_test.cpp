#include "connections/open_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/connections/fake_system.h"
#include "tests/serial/refused_access.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using test::FakeDeviceNode;
using test::FakeDeviceTree;
using test::FakeRoot;
using test::FakeVendorUsb;
using Entries = std::vector<ConnectionEntry>;
using Texts = std::vector<std::string>;

constexpr auto Direct = ConnectionKind::DirectUsb;
constexpr auto Serial = ConnectionKind::SerialPort;
constexpr auto Vendor = ConnectionKind::VendorUsb;

// A serial component with the members OpenConnection uses, on a real device node: Open opens
// the name (a name that names nothing leaves it closed), and the modem lines come from
// TIOCMGET, or from `lines` where a pty cannot show them.
class TestComm {
 public:
  explicit TestComm(Texts& log) : log_(log) {}
  std::optional<int> lines;
  bool failSetup = false;

  bool Enabled() const { return fd_.valid(); }
  void Close() {
    log_.push_back("close");
    fd_.reset();
  }
  void SetDeviceName(std::string name) {
    log_.push_back("name " + name);
    name_ = std::move(name);
  }
  void Open() {
    log_.push_back("open");
    fd_.reset(::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    openError_ = fd_ ? 0 : errno;
    if (fd_ && failSetup) throw std::runtime_error("setup failed (Error: 22)");
  }
  int LastOpenError() const { return openError_; }
  bool GetModemState(int index) {
    log_.push_back("modem " + std::to_string(index));
    int bits = 0;
    if (!fd_) return false;
    if (lines) {
      bits = *lines;
    } else if (::ioctl(fd_.get(), TIOCMGET, &bits) != 0) {
      return false;
    }
    static constexpr int kBit[] = {0, TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR};
    return index >= 1 && index <= 4 && (bits & kBit[index]) != 0;
  }

 private:
  Texts& log_;
  std::string name_;
  UniqueFd fd_;
  int openError_ = 0;
};

struct OpenBench {
  FakeRoot root;
  FakeDeviceTree tree{root};
  CUsbIF usb{tree};
  Texts log;
  FakeVendorUsb vendor{{}, log};
  test::NoSerialPort exchangeSerial;
  CommandExchange exchange{exchangeSerial, vendor};
  TestComm comm{log};
  SerialLineAdapter<TestComm> line{comm};
  std::deque<FakeDeviceNode> nodes;

  FakeDeviceNode& AddPrinter(unsigned n) {
    FakeDeviceNode& node = nodes.emplace_back();
    const std::string name = "lp" + std::to_string(n);
    root.AddUsbmisc(name, "7c2a", "0001", "1");
    root.LinkNode("/dev/usb/" + name, node.SlavePath());
    tree.keepers.insert(node.KeeperFd());
    return node;
  }

  OpenOutcome Open(ConnectionKind kind, const ConnectionChoice& choice,
                   const Entries& entries = {}) {
    return Open(vendor, kind, choice, entries);
  }
  // The same through another vendor library; detail receives the line the window would show.
  OpenOutcome Open(VendorUsb& library, ConnectionKind kind, const ConnectionChoice& choice,
                   const Entries& entries = {}) {
    exchange.SetConnectionKind(kind);
    return OpenConnection(
        {line, exchange, usb, library}, choice, entries, {},
        [this](std::chrono::milliseconds d) {
          log.push_back("pause " + std::to_string(d.count()));
        },
        &detail);
  }
  std::string detail = "(not set)";
};

TEST(OpenConnection, SerialPortWithoutALiveLineIsClosedAgain) {
  FakeDeviceNode pty;  // opens, but has no modem lines to show
  struct Case {
    std::string text;
    std::string deviceName;
  };
  const Case cases[] = {
      {"/nonexistent/ttyKOLT", "/nonexistent/ttyKOLT"},  // a path with nothing behind it
      {"COM99", "/dev/COM99"},                           // typed; names no port
      {pty.SlavePath(), pty.SlavePath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenBench bench;
    EXPECT_EQ(bench.Open(Serial, {c.text, -1}), OpenOutcome::NoLiveModemLine);
    EXPECT_FALSE(bench.comm.Enabled());
    EXPECT_EQ(bench.log, (Texts{"name " + c.deviceName, "open", "modem 2", "modem 1", "modem 3",
                                "modem 4", "close"}));
  }
}

TEST(OpenConnection, SerialPortWithALiveLineStaysOpen) {
  FakeDeviceNode pty;
  for (const int lines : {TIOCM_DSR, TIOCM_CAR}) {  // the first asked, and the last
    SCOPED_TRACE(lines);
    OpenBench bench;
    bench.comm.lines = lines;
    EXPECT_EQ(bench.Open(Serial, {pty.SlavePath(), 1}), OpenOutcome::Opened);
    EXPECT_TRUE(bench.comm.Enabled());
    EXPECT_EQ(bench.log, (Texts{"name " + pty.SlavePath(), "open", "modem 2", "modem 1", "modem 3",
                                "modem 4", "pause 20"}));
  }
}

TEST(OpenConnection, SerialSetupErrorsPassThrough) {
  FakeDeviceNode pty;
  OpenBench bench;
  bench.comm.failSetup = true;
  EXPECT_THROW(bench.Open(Serial, {pty.SlavePath(), -1}), std::runtime_error);
}

TEST(OpenConnection, AnOpenSerialPortIsClosedBeforeAnyOtherOpen) {
  FakeDeviceNode pty;
  for (const ConnectionKind next : {Vendor, Direct, Serial}) {
    SCOPED_TRACE(static_cast<int>(next));
    OpenBench bench;
    bench.vendor.devices = {0};
    FakeDeviceNode& printer = bench.AddPrinter(0);
    ASSERT_EQ(bench.usb.FindDevices(), 1);
    bench.comm.lines = TIOCM_CTS;
    ASSERT_EQ(bench.Open(Serial, {pty.SlavePath(), -1}), OpenOutcome::Opened);
    bench.log.clear();

    const Entries entries{{"M", Direct, 0}, {"ORV USB0", Vendor, 0}};
    const ConnectionChoice choice = next == Vendor   ? ConnectionChoice{"ORV USB0", 1}
                                    : next == Direct ? ConnectionChoice{"M", 0}
                                                     : ConnectionChoice{pty.SlavePath(), -1};
    EXPECT_EQ(bench.Open(next, choice, entries), OpenOutcome::Opened);
    Texts expected{"close", "pause 20"};
    if (next == Vendor) expected.push_back("open 0");
    if (next == Serial)
      expected.insert(expected.end(), {"name " + pty.SlavePath(), "open", "modem 2", "modem 1",
                                       "modem 3", "modem 4", "pause 20"});
    EXPECT_EQ(bench.log, expected);
    EXPECT_EQ(bench.comm.Enabled(), next == Serial);
    if (next == Direct) {
      EXPECT_TRUE(test::RefersTo(bench.exchange.UsbReadHandle(), printer.SlavePath()));
    }
  }
}

TEST(OpenConnection, VendorEntryOpensTheDeviceItNames) {
  OpenBench bench;
  bench.vendor.devices = {0, 2};
  const Entries entries{{"ORV USB0", Vendor, 0}, {"ORV USB2", Vendor, 2}};

  EXPECT_EQ(bench.Open(Vendor, {"ORV USB2", 1}, entries), OpenOutcome::Opened);
  EXPECT_EQ(bench.exchange.VendorUsbHandle(), 102);
  EXPECT_EQ(bench.Open(Vendor, {"ORV USB", -1}, entries), OpenOutcome::Opened);  // typed
  EXPECT_EQ(bench.exchange.VendorUsbHandle(), 100);
  EXPECT_EQ(bench.Open(Vendor, {"ORV USB1", -1}, entries), OpenOutcome::Opened);  // none there
  EXPECT_EQ(bench.exchange.VendorUsbHandle(), -1);
  // Each replaced handle was released by the exchange.
  EXPECT_EQ(bench.log, (Texts{"open 2", "open 0", "close 102", "open 1", "close 100"}));
}

TEST(OpenConnection, DirectUsbOpensTheChosenEntrysDevice) {
  OpenBench bench;
  bench.tree.singleOpen = true;
  bench.root.AddUsbmisc("lp0", "7c2a", "0001", "1");  // got no entry: its node is missing
  FakeDeviceNode& second = bench.AddPrinter(1);
  ASSERT_EQ(bench.usb.FindDevices(), 2);
  const Entries entries{{"M2", Direct, 1}};

  // Twice: connecting again to the device we hold must not be refused as busy.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(bench.Open(Direct, {"M2", 0}, entries), OpenOutcome::Opened);
    const int read = bench.exchange.UsbReadHandle();
    const int write = bench.exchange.UsbWriteHandle();
    EXPECT_NE(read, write);
    EXPECT_TRUE(test::RefersTo(read, second.SlavePath()));
    EXPECT_TRUE(test::RefersTo(write, second.SlavePath()));
    EXPECT_EQ(second.OpenCount(), 2);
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
    EXPECT_EQ(bench.exchange.UsbReadHandle(), -1);
    EXPECT_EQ(bench.exchange.UsbWriteHandle(), -1);
    EXPECT_EQ(node.OpenCount(), 0);
  }
}

// A device that was listed but does not open at Connect: the user learns why at once, instead of
// waiting for a reply that cannot come, and nothing is kept or sent.
TEST(OpenConnection, DirectUsbDeviceThatDoesNotOpenIsReportedWithWhy) {
  struct Case {
    const char* what;
    std::string detailStart;
  };
  const Case cases[] = {
      {"refused", "Permission denied opening /dev/usb/lp0: install the udev rule " +
                      std::string(os::kUdevRulePath)},
      {"gone", "/dev/usb/lp0 is gone"},
      {"busy", "/dev/usb/lp0 is in use by another program"},
  };
  const Entries entries{{"M", Direct, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBench bench;
    bench.tree.singleOpen = true;
    FakeDeviceNode& node = bench.AddPrinter(0);
    ASSERT_EQ(bench.usb.FindDevices(), 1);
    ASSERT_EQ(bench.Open(Direct, {"M", 0}, entries), OpenOutcome::Opened);
    EXPECT_EQ(bench.detail, "");

    std::string group;
    UniqueFd otherProgram;
    const std::string what = c.what;
    if (what == "refused") group = testing::RestrictNode(node.SlavePath(), "lp");
    if (what == "gone") std::filesystem::remove(bench.root.Path() + "/dev/usb/lp0");
    if (what == "busy") otherProgram.reset(::open(node.SlavePath().c_str(), O_RDWR | O_NOCTTY));
    {
      testing::WithoutPermissionOverride asUser;
      EXPECT_EQ(bench.Open(Direct, {"M", 0}, entries), OpenOutcome::DeviceNotOpened);
    }
    EXPECT_EQ(bench.detail.rfind(c.detailStart, 0), 0u) << bench.detail;
    if (!group.empty()) {
      EXPECT_NE(bench.detail.find("group " + group), std::string::npos);
    }
    EXPECT_EQ(bench.exchange.UsbReadHandle(), -1);
    EXPECT_EQ(bench.exchange.UsbWriteHandle(), -1);
    EXPECT_EQ(node.OpenCount(), what == "busy" ? 1 : 0);
    EXPECT_EQ(node.Received(), "");
  }
}

TEST(OpenConnection, VendorDeviceThatCannotBeOpenedOrClaimedIsReportedWithWhy) {
  const VendorRefusal refusedNode{os::DeviceError::PermissionDenied, "/dev/bus/usb/001/004"};
  const VendorRefusal heldNode{os::DeviceError::Busy, "/dev/bus/usb/001/005"};
  const std::string rule = "install the udev rule " + std::string(os::kUdevRulePath);
  struct Case {
    const char* text;
    OpenOutcome outcome;
    std::int32_t handle;  // what the exchange holds afterwards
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
       "Permission denied opening /dev/bus/usb/001/004: " + rule},
      {"ORV USB2",
       OpenOutcome::DeviceNotOpened,
       -1,
       {"open 2", "close 102", "close 105"},
       {105, 102},
       "Permission denied opening /dev/bus/usb/001/004: " + rule},
      {"ORV USB3",
       OpenOutcome::DeviceNotOpened,
       -1,
       {"open 3", "close 103", "close 105"},
       {105, 103},
       "/dev/bus/usb/001/005 is in use by another program"},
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
    EXPECT_EQ(bench.exchange.VendorUsbHandle(), c.handle);
    EXPECT_EQ(bench.log, c.log);
    EXPECT_EQ(library.Claims(), c.claims);
    EXPECT_EQ(bench.detail.rfind(c.detailStart, 0), 0u) << bench.detail;
    EXPECT_EQ(bench.detail.empty(), c.detailStart.empty()) << bench.detail;
  }
}

TEST(OpenConnection, SerialDeviceNames) {
  EXPECT_EQ(SerialDeviceName("/tmp/kolt2-sim"), "/tmp/kolt2-sim");
  EXPECT_EQ(SerialDeviceName("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDeviceName("COM3"), "/dev/COM3");
}

}  // namespace
}  // namespace kolt2
