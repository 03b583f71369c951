// OpenConnection with the serial component itself behind the adapter, on real device nodes.
#include <gtest/gtest.h>

#include "connections/open_connection.h"
#include "serial/comm.h"
#include "tests/connections/fake_system.h"

namespace kolt2 {
namespace {

struct CommBench {
  test::FakeRoot root;
  test::FakeDeviceTree tree{root};
  CUsbIF usb{tree};
  std::vector<std::string> log;
  test::FakeVendorUsb vendor{{0}, log};
  test::NoSerialPort exchangeSerial;
  CommandExchange exchange{exchangeSerial, vendor};
  TComm comm;
  SerialLineAdapter<TComm> line{comm};

  OpenOutcome Open(ConnectionKind kind, const std::string& text) {
    exchange.SetConnectionKind(kind);
    return OpenConnection({line, exchange, usb, vendor}, {text, -1}, {}, {},
                          [](std::chrono::milliseconds) {});
  }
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
                        Case{pty.SlavePath(), OpenOutcome::Opened}}) {
    SCOPED_TRACE(c.text);
    CommBench bench;
    EXPECT_EQ(bench.Open(ConnectionKind::SerialPort, c.text), c.outcome);
    EXPECT_EQ(bench.comm.Enabled(), c.outcome == OpenOutcome::Opened);
    EXPECT_EQ(bench.comm.DeviceName(), c.text);
  }
}

TEST(OpenConnectionWithComm, UsbAfterSerialClosesThePort) {
  test::FakeDeviceNode pty;
  CommBench bench;
  ASSERT_EQ(bench.Open(ConnectionKind::SerialPort, pty.SlavePath()), OpenOutcome::Opened);
  EXPECT_EQ(bench.Open(ConnectionKind::VendorUsb, "ORV USB0"), OpenOutcome::Opened);
  EXPECT_FALSE(bench.comm.Enabled());
  EXPECT_EQ(bench.exchange.VendorUsbHandle(), 100);
}

}  // namespace
}  // namespace kolt2
