// OpenConnection with the serial component itself, on real device nodes.
#include <gtest/gtest.h>

#include "connections/open_connection.h"
#include "connections/os/sysfs_devices.h"
#include "serial/comm.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/serial/refused_access.h"
#include "tests/support/fake_device_node.h"

namespace kolt2 {
namespace {

struct CommBench {
  // The nodes are real; the system's own device system finds them where the system does.
  os::SysfsDevices devices{"/"};
  CUsbIF usb{devices};
  std::vector<std::string> log;
  test::FakeVendorUsb vendor{{0}, log};
  CommandExchange exchange;
  TComm comm;

  OpenOutcome Open(ConnectionKind kind, const std::string& text) {
    OpenedConnection opened = OpenConnection({comm, exchange, usb, vendor}, kind, {text, -1}, {},
                                             {}, [](std::chrono::milliseconds) {});
    detail = opened.detail.English();
    exchange.Attach(std::move(opened.transport));
    return opened.outcome;
  }
  std::string detail;
};

TEST(OpenConnectionWithComm, OpensOnlyAPortWithSomethingBehindIt) {
  // The component takes a pty for a null-modem cable: its lines are on while the other end is
  // held open, as the cutter simulator holds it.
  test::FakeDeviceNode pty;
  struct Case {
    std::string text;
    OpenOutcome outcome;
  };
  for (const Case& c : {Case{"/nonexistent/ttyKOLT", OpenOutcome::NoLiveModemLine},
                        Case{pty.Path(), OpenOutcome::Opened}}) {
    SCOPED_TRACE(c.text);
    CommBench bench;
    EXPECT_EQ(bench.Open(ConnectionKind::SerialPort, c.text), c.outcome);
    EXPECT_EQ(bench.comm.Enabled(), c.outcome == OpenOutcome::Opened);
    EXPECT_EQ(bench.comm.DeviceName(), c.text);
  }
}

// Why the component's port stayed closed decides the line under "No Machine Connected": the
// remedy when the system refused the user, the other program when one holds the port, nothing
// more when there is no port by that name.
TEST(OpenConnectionWithComm, RefusedOrHeldPortIsExplained) {
  test::FakeDeviceNode refused;
  const std::string group = testing::RestrictNode(refused.Path(), "dialout");
  test::FakeDeviceNode held;
  TComm otherProgram;
  otherProgram.SetDeviceName(held.Path());
  otherProgram.Open();
  ASSERT_TRUE(otherProgram.Enabled());

  struct Case {
    std::string text;
    std::string detail;
  };
  const Case cases[] = {
      {refused.Path(),
       "Permission denied opening " + refused.Path() + ": " +
           (group.empty() ? "only root may open it" : "add yourself to group " + group)},
      {held.Path(), held.Path() + " is in use by another program."},
      {"/nonexistent/ttyKOLT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommBench bench;
    testing::WithoutPermissionOverride asUser;
    const OpenedConnection opened = OpenConnection(
        {bench.comm, bench.exchange, bench.usb, bench.vendor}, ConnectionKind::SerialPort,
        {c.text, -1}, {}, {}, [](std::chrono::milliseconds) {});
    EXPECT_EQ(opened.outcome, OpenOutcome::NoLiveModemLine);
    EXPECT_FALSE(bench.comm.Enabled());
    const std::string detail = opened.detail.English();
    EXPECT_EQ(detail.substr(0, c.detail.size()), c.detail);
    EXPECT_EQ(detail.empty(), c.detail.empty()) << detail;
  }
}

TEST(OpenConnectionWithComm, UsbAfterSerialClosesThePort) {
  test::FakeDeviceNode pty;
  CommBench bench;
  ASSERT_EQ(bench.Open(ConnectionKind::SerialPort, pty.Path()), OpenOutcome::Opened);
  EXPECT_EQ(bench.Open(ConnectionKind::VendorUsb, "ORV USB0"), OpenOutcome::Opened);
  EXPECT_FALSE(bench.comm.Enabled());
  EXPECT_EQ(bench.exchange.Attached().Name(), "ORV USB0");
  EXPECT_EQ(bench.log, std::vector<std::string>{"open 0"});
}

}  // namespace
}  // namespace kolt2
