#include "connections/connection_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "connections/printer_transport.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/memory_devices.h"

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

// Everything a rebuild of the list reads, over fake devices.
struct Bench {
  MemoryDevices devices;
  CUsbIF usb{devices};
  std::vector<std::string> log;
  FakeVendorUsb vendor{{}, log};
  std::deque<FakeDeviceNode> nodes;
  Texts faults;
  std::vector<std::chrono::milliseconds> pauses;
  ProbeTiming timing{100ms, 50ms, 100ms};

  // /dev/usb/lpN with the maker's vendor id.
  FakeDeviceNode& AddPrinter(unsigned n) {
    FakeDeviceNode& node = nodes.emplace_back();
    devices.AddPrinter("/dev/usb/lp" + std::to_string(n), &node, static_cast<std::uint8_t>(n + 1));
    return node;
  }

  Entries Refresh(CommandExchange* exchange = nullptr) {
    return RefreshConnectionList(
        {usb, vendor, exchange},
        [this](const ProbeFault& f) { faults.push_back(std::string(f.message) + ": " + f.detail); },
        timing, [this](std::chrono::milliseconds d) { pauses.push_back(d); });
  }
};

TEST(ConnectionListProbe, TakesTheModelFieldOfTheIdentityReply) {
  struct Case {
    std::string reply;  // queued before the probe; empty: the device stays silent
    std::string entry;
  };
  const Case cases[] = {
      {"a,b,MODEL,more\r\n", "MODEL"},
      {"x, y,  Marten 24 QV \t,V1.2,2021\r", "Marten 24 QV"},
      {"a,b,MODEL", ""},  // no comma after the model
      {"a,b", ""},
      {"", ""},
      {std::string("a,b,MO\0DEL,x\r", 13), ""},       // the text ends at the zero byte
      {"a,b," + std::string(300, 'M') + ",x\r", ""},  // only 256 bytes are read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Bench bench;
    FakeDeviceNode& node = bench.AddPrinter(0);
    if (!c.reply.empty()) node.Queue(c.reply);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Refresh(), (Entries{{c.entry, Direct, 0}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // a silent device costs the bound
    EXPECT_EQ(node.Received(), "\x1B.R4:\r\n");
    EXPECT_EQ(bench.pauses, std::vector{100ms});
    EXPECT_EQ(bench.faults, Texts{});
    EXPECT_EQ(node.OpenCount(), 0);  // the probe's handles are closed
  }
}

TEST(ConnectionList, ListsDirectUsbThenSerialThenVendorAndRebuildsTheSame) {
  Bench bench;
  bench.devices.singleOpen = true;  // a probe that kept its handles would fail the second time
  FakeDeviceNode& first = bench.AddPrinter(0);
  FakeDeviceNode& silent = bench.AddPrinter(1);
  bench.devices.serialPorts = {"/dev/ttyUSB0", "/dev/ttyS0"};  // in the system's order
  bench.vendor.devices = {0};

  const Entries expected{{"M1", Direct, 0},
                         {"", Direct, 1},
                         {"/dev/ttyUSB0", Serial, -1},
                         {"/dev/ttyS0", Serial, -1},
                         {"ORV USB0", Vendor, 0}};
  for (int drop = 0; drop < 2; ++drop) {
    SCOPED_TRACE(drop);
    first.Queue("x,y,M1,z\r");
    EXPECT_EQ(bench.Refresh(), expected);
    EXPECT_EQ(first.OpenCount(), 0);
    EXPECT_EQ(silent.OpenCount(), 0);
  }
  EXPECT_EQ(bench.faults, Texts{});
}

TEST(ConnectionList, VendorDevicesAreListedByIndexAndReleasedAtOnce) {
  Bench bench;
  bench.vendor.devices = {1, 3};
  EXPECT_EQ(bench.Refresh(), (Entries{{"ORV USB1", Vendor, 1}, {"ORV USB3", Vendor, 3}}));
  EXPECT_EQ(bench.log, (Texts{"open 0", "open 1", "close 101", "open 2", "open 3", "close 103"}));
}

// A device the library found but may not open stays listed, so that Connect can say why; one
// that failed otherwise is left out as one not there.
TEST(ConnectionList, VendorDeviceRefusedAccessIsListedAllTheSame) {
  Bench bench;
  bench.vendor.devices = {0, 3};
  test::RefusingVendorUsb vendor(bench.vendor);
  vendor.refusedOpens = {{1, {DeviceError::PermissionDenied, "/dev/bus/usb/001/004"}},
                         {2, {DeviceError::Other, "/dev/bus/usb/001/005"}}};
  EXPECT_EQ(VendorUsbEntries(vendor),
            (Entries{{"ORV USB0", Vendor, 0}, {"ORV USB1", Vendor, 1}, {"ORV USB3", Vendor, 3}}));
  // Nothing to release for the refused one.
  EXPECT_EQ(bench.log, (Texts{"open 0", "close 100", "open 3", "close 103"}));
}

TEST(ConnectionList, DeviceThatDoesNotOpenIsReportedAndDoesNotShiftTheNext) {
  Bench bench;
  bench.devices.AddPrinter("/dev/usb/lp0", nullptr);  // listed, but gone before it was opened
  FakeDeviceNode& second = bench.AddPrinter(1);
  second.Queue("a,b,M2,c\r");

  const Entries entries = bench.Refresh();
  EXPECT_EQ(entries, (Entries{{"M2", Direct, 1}}));
  const std::string gone = "/dev/usb/lp0: NotFound (UsbPrinter)";
  EXPECT_EQ(bench.faults, (Texts{"Error Read Handle: " + gone, "Error Write Handle: " + gone}));
  // The one entry is a direct USB entry by position, and it stands for device 1.
  EXPECT_EQ(SelectConnectionKind(Serial, {"M2", 0}, entries, bench.devices), Direct);
}

// A device the system refuses this user: both messages carry the device and what the system
// says of it, the device gets no entry, and nothing is sent to it.
TEST(ConnectionList, RefusedDeviceIsReportedOnBothHandles) {
  Bench bench;
  FakeDeviceNode& refused = bench.AddPrinter(0);
  FakeDeviceNode& open = bench.AddPrinter(1);
  bench.devices.refused["/dev/usb/lp0"] = DeviceError::PermissionDenied;
  open.Queue("a,b,M2,c\r");

  EXPECT_EQ(bench.Refresh(), (Entries{{"M2", Direct, 1}}));
  const std::string detail = "/dev/usb/lp0: PermissionDenied (UsbPrinter)";
  EXPECT_EQ(bench.faults, (Texts{"Error Read Handle: " + detail, "Error Write Handle: " + detail}));
  EXPECT_EQ(refused.Received(), "");
}

TEST(ConnectionList, ConnectedDeviceIsProbedThroughItsConnection) {
  Bench bench;
  bench.devices.singleOpen = true;  // some drivers refuse a second open of a device
  FakeDeviceNode& node = bench.AddPrinter(0);
  CommandExchange exchange;
  ASSERT_EQ(bench.usb.FindDevices(), 1);
  DeviceHandles held = OpenReadWrite(bench.usb, 0);
  ASSERT_TRUE(held.read.handle && held.write.handle);
  auto connection =
      std::make_unique<PrinterTransport>(std::move(held.read.handle), std::move(held.write.handle),
                                         "/dev/usb/lp0", std::chrono::seconds(1));
  const PrinterTransport* const attached = connection.get();
  const NativeHandle readHandle = attached->ReadHandle().get();
  exchange.Attach(std::move(connection));

  node.Queue("a,b,Marten 24,c\r");
  EXPECT_EQ(bench.Refresh(&exchange), (Entries{{"Marten 24", Direct, 0}}));
  EXPECT_EQ(bench.faults, Texts{});
  EXPECT_EQ(node.Received(), "\x1B.R4:\r\n");
  // The connection is still there, and only its own two handles are open on the device.
  EXPECT_EQ(&exchange.Attached(), attached);
  EXPECT_EQ(attached->ReadHandle().get(), readHandle);
  EXPECT_TRUE(node.Holds(attached->ReadHandle()));
  EXPECT_EQ(node.OpenCount(), 2);
}

TEST(ConnectionSelection, RulesInOrder) {
  const MemoryDevices devices;  // takes a text that starts with "/" or "\\" for a path
  const Entries entries{{"COM Cutter", Direct, 0},
                        {"/dev/ttyS0", Serial, -1},
                        {"CNCA0", Serial, -1},
                        {"ORV USB0", Vendor, 0}};
  struct Case {
    ConnectionKind current;
    const char* text;
    std::int32_t selected;
    ConnectionKind expected;
  };
  const Case cases[] = {
      {Serial, "COM Cutter", 0, Direct},  // rule 1 goes by position, whatever the name says
      {Direct, "CNCA0", 2, Serial},       // a port registered without "COM" in its name
      {Vendor, "CNCA0", -1, Vendor},      // the same name typed: rule 2 does not hold
      {Direct, "COM5", -1, Serial},       // typed while direct USB devices are listed
      {Direct, "\\\\.\\COM10", -1, Serial},
      {Direct, "/tmp/kolt2-sim", -1, Serial},  // a typed path
      {Direct, "\\\\.\\pipe\\sim", -1, Serial},
      {Vendor, "/dev/ttyS0", 1, Serial},
      {Direct, "ORV USB0", 3, Vendor},
      {Direct, "ORV USB7", -1, Vendor},
      {Direct, "ORV USB COM", -1, Serial},  // rule 2 comes first
      {Direct, "COM1", 5, Serial},          // a selection past the entries does not count
      {Vendor, "com5", -1, Vendor},         // exact case: no rule holds
      {Serial, "ttyUSB0", -1, Serial},      // neither a path nor "COM": unchanged
      {Direct, "hello", -1, Direct},
      {Vendor, "", -1, Vendor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectConnectionKind(c.current, {c.text, c.selected}, entries, devices), c.expected)
        << '"' << c.text << "\" selected " << c.selected;
  EXPECT_EQ(SelectConnectionKind(Vendor, {"x", 0}, Entries{}, devices), Vendor);
}

TEST(ConnectionSelection, VendorIndexNamedByTheText) {
  struct Case {
    const char* text;
    std::int32_t index;
  };
  const Case cases[] = {
      {"ORV USB2", 2},    {"ORV USB", 0},   {"ORV USB 3", 0},          {"my ORV USB1", 1},
      {"ORV USB12x", 12}, {"ORV USB-1", 0}, {"ORV USB99999999999", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(VendorIndexFromText(c.text), c.index) << c.text;
}

}  // namespace
}  // namespace kolt2
