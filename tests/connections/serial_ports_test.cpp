#include "connections/serial_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/connections/fake_system.h"
#include "tests/connections/open_watch.h"

namespace kolt2 {
namespace {

using test::FakeDeviceNode;
using test::FakeDeviceTree;
using test::FakeRoot;
using test::OpenWatch;
using Ports = std::vector<std::string>;

TEST(SerialPorts, ListsPortsInNaturalOrderAndLeavesOutOnlyUnknownUarts) {
  FakeRoot root;
  FakeDeviceTree tree(root);
  root.AddTty("ttyUSB0", "ftdi_sio");  // outside serial_core: no type
  root.AddTty("ttyS10", "serial8250", "4");
  root.AddTty("ttyS2", "serial8250", "4");
  root.AddTty("ttyS1", "serial8250", "0");  // PORT_UNKNOWN: reserved, no UART behind it
  root.AddTty("ttyS3", "serial8250");       // type not reported: kept, the user may try it
  root.AddTty("ttyS4", "serial8250", "x");  // not a number: the same
  root.AddTty("ttyS5", "serial8250", "00");
  root.AddTty("ttyS6", "serial", "0");  // a firmware-declared port without a UART
  root.AddTty("ttyAMA0", "uart-pl011", "0");
  root.AddTty("ttyAMA1", "uart-pl011", "87");
  root.AddTty("ttyACM0", "cdc_acm");
  root.AddTty("tty0", "");  // virtual console
  root.AddTty("ptmx", "");

  EXPECT_EQ(ListSerialPorts(tree),
            (Ports{"/dev/ttyACM0", "/dev/ttyAMA1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4",
                   "/dev/ttyS10", "/dev/ttyUSB0"}));
}

// Opening a port to list it would toggle the modem lines of whatever hangs on it, fail for a
// user without access, and fail for the port the window itself holds exclusively.
TEST(SerialPorts, ListingOpensNoPort) {
  FakeRoot root;
  FakeDeviceTree tree(root);
  FakeDeviceNode uart;
  FakeDeviceNode adapter;
  root.AddTty("ttyS0", "serial8250", "4");
  root.LinkNode("/dev/ttyS0", uart.SlavePath());
  root.AddTty("ttyS1", "serial8250", "0");
  root.LinkNode("/dev/ttyS1", adapter.SlavePath());
  root.AddTty("ttyUSB0", "ftdi_sio");
  root.LinkNode("/dev/ttyUSB0", adapter.SlavePath());
  root.AddTty("ttyS2", "serial8250", "4");  // no node at all: listed all the same
  OpenWatch watch({uart.SlavePath(), adapter.SlavePath()});
  ASSERT_EQ(watch.Opens(), 0);

  EXPECT_EQ(ListSerialPorts(tree), (Ports{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"}));
  EXPECT_EQ(watch.Opens(), 0);

  // The watch itself sees an open.
  FakeDeviceTree::Opened opened = tree.Open("/dev/ttyS0");
  ASSERT_TRUE(opened.fd);
  EXPECT_EQ(watch.Opens(), 1);
}

TEST(SerialPorts, NoTtyClassGivesNoPorts) {
  FakeRoot root;
  FakeDeviceTree tree(root);
  EXPECT_EQ(ListSerialPorts(tree), Ports{});
}

TEST(SerialPorts, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"ttyS2", "ttyS10", true},
      {"ttyS10", "ttyS2", false},
      {"ttyS9", "ttyUSB0", true},
      {"ttyUSB1", "ttyUSB1", false},
      {"ttyS", "ttyS0", true},
      {"ttyS01", "ttyS1", true},  // same value: plain text decides, so the order stays total
      {"ttyS1", "ttyS01", false},
      {"ttyS99999999999999999999", "ttyS100000000000000000000", true},  // beyond any integer
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace kolt2
