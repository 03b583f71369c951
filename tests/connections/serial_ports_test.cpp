#include "connections/serial_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/connections/fake_system.h"

namespace kolt2 {
namespace {

using os::SerialPortType;
using test::FakeDeviceNode;
using test::FakeDeviceTree;
using test::FakeRoot;
using Ports = std::vector<std::string>;

TEST(SerialPorts, ListsRealPortsInNaturalOrderAndSkipsPhantoms) {
  FakeRoot root;
  FakeDeviceTree tree(root);
  root.AddTty("ttyUSB0", "ftdi_sio");
  root.AddTty("ttyS10", "serial8250");
  root.AddTty("ttyS2", "serial8250");
  root.AddTty("ttyS1", "serial8250");  // PORT_UNKNOWN: reserved, no UART behind it
  root.AddTty("ttyS3", "serial8250");  // cannot be asked
  root.AddTty("ttyACM0", "cdc_acm");
  root.AddTty("tty0", "");  // virtual console
  root.AddTty("ptmx", "");
  tree.serialTypes = {{"/dev/ttyS10", SerialPortType::Present},
                      {"/dev/ttyS2", SerialPortType::Present},
                      {"/dev/ttyS1", SerialPortType::Unknown},
                      {"/dev/ttyS3", SerialPortType::Unavailable}};

  EXPECT_EQ(ListSerialPorts(tree),
            (Ports{"/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
  // Only the 8250 family is asked; opening a USB adapter just to list it would toggle its lines.
  std::sort(tree.serialQueries.begin(), tree.serialQueries.end());
  EXPECT_EQ(tree.serialQueries, (Ports{"/dev/ttyS1", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS3"}));
}

TEST(SerialPorts, AnsweredByTheRealIoctl) {
  FakeRoot root;
  FakeDeviceTree tree(root);
  FakeDeviceNode pty;  // a pty does not answer TIOCGSERIAL
  root.AddTty("ttyS0", "serial8250");
  root.LinkNode("/dev/ttyS0", pty.SlavePath());
  root.AddTty("ttyS1", "serial8250");  // no node at all

  EXPECT_EQ(tree.QuerySerialPortType("/dev/ttyS0"), SerialPortType::Unavailable);
  EXPECT_EQ(tree.QuerySerialPortType("/dev/ttyS1"), SerialPortType::Unavailable);
  EXPECT_EQ(ListSerialPorts(tree), Ports{});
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
