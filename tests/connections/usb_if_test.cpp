#include "connections/usb_if.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/connections/fake_system.h"

namespace kolt2 {
namespace {

using test::FakeDeviceNode;
using test::FakeDeviceTree;
using test::FakeRoot;

class UsbIfTest : public ::testing::Test {
 protected:
  FakeRoot root;
  FakeDeviceTree tree{root};
  CUsbIF usb{tree};
};

TEST_F(UsbIfTest, ListsEveryPrinterButFillsIdsOnlyForTheMaker) {
  root.AddUsbmisc("lp0", "04b8", "0005", "1.2");
  root.AddUsbmisc("lp1", "7c2a", "00A1", "1.4.3");

  EXPECT_EQ(usb.FindDevices(), 2);
  EXPECT_EQ(usb.DeviceCount, 2);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp0");
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");
  EXPECT_STREQ(usb.ProductId[0].data(), "");
  EXPECT_EQ(usb.PortNumber[0], 0);
  EXPECT_STREQ(usb.ProductId[1].data(), "00a1");
  EXPECT_EQ(usb.PortNumber[1], 3);
}

TEST_F(UsbIfTest, UnplugLowersTheCountAndLeavesTheOldEntryBehind) {
  root.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root.AddUsbmisc("lp1", "7c2a", "0002", "2");
  ASSERT_EQ(usb.FindDevices(), 2);

  root.RemoveUsbmisc("lp0");
  EXPECT_EQ(usb.FindDevices(), 1);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp1");
  EXPECT_STREQ(usb.ProductId[0].data(), "0002");
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");  // beyond the count: as it was

  root.RemoveUsbmiscClass();  // usblp unloaded: nothing to read at all
  EXPECT_EQ(usb.FindDevices(), 0);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp1");
}

TEST_F(UsbIfTest, TakesOnlyPrinterNodesInNumericOrder) {
  root.AddUsbmisc("lp10", "7c2a", "0010", "1");
  root.AddUsbmisc("hiddev0", "7c2a", "0000", "2");  // another usbmisc driver
  root.AddUsbmisc("lp2", "7c2a", "0002", "3");
  root.AddUsbmisc("lp01", "7c2a", "0000", "4");
  root.AddUsbmisc("lpx", "7c2a", "0000", "5");

  ASSERT_EQ(usb.FindDevices(), 2);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp2");
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp10");
}

TEST_F(UsbIfTest, StopsAtTheThirtySecondInterface) {
  for (int n = 0; n < 40; ++n) root.AddUsbmisc("lp" + std::to_string(n), "7c2a", "0001", "1");
  EXPECT_EQ(usb.FindDevices(), CUsbIF::kTableSize);
  EXPECT_EQ(usb.Path(31), "/dev/usb/lp31");
}

TEST_F(UsbIfTest, ProductIdAndPortFollowTheAttributes) {
  struct Case {
    const char* idVendor;
    const char* idProduct;
    const char* devpath;
    const char* productId;  // as stored; "-" where the entry keeps what it held
    int port;               // -1 where the entry keeps what it held
  };
  const Case cases[] = {
      {"7c2a", "00ab", "1.4.2", "00ab", 2},
      {"7c2a", "ABCD", "3", "abcd", 3},       // stored in lower case
      {"7c2a", "0001", "2.300", "0001", 44},  // low byte of the port
      {"7c2a", "12345", "1.x", "-", -1},      // not 4 hex digits; not a number
      {"7c2a", "", "", "-", -1},              // attributes missing
      {"7C2A", "0001", "1.5", "-", -1},       // vendor test is exact case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idVendor) + " " + c.idProduct + " " + c.devpath);
    FakeRoot r;
    FakeDeviceTree t(r);
    r.AddUsbmisc("lp0", c.idVendor, c.idProduct, c.devpath);
    CUsbIF u(t);
    u.ProductId[0] = {'o', 'l', 'd'};
    u.PortNumber[0] = 99;
    ASSERT_EQ(u.FindDevices(), 1);
    EXPECT_STREQ(u.ProductId[0].data(), std::string(c.productId) == "-" ? "old" : c.productId);
    EXPECT_EQ(u.PortNumber[0], c.port < 0 ? 99 : c.port);
  }
}

TEST_F(UsbIfTest, OpenDeviceOpensTheNodeOrAPathBelowIt) {
  FakeDeviceNode node;
  root.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root.AddUsbmisc("lp1", "7c2a", "0002", "2");
  root.LinkNode("/dev/usb/lp0", node.SlavePath());
  root.MakeFile("/dev/usb/lp1/extra");  // lp1 stands in as a directory here
  ASSERT_EQ(usb.FindDevices(), 2);

  for (const auto& opened : {usb.OpenDevice(0), usb.OpenDevice(0, "")}) {
    ASSERT_TRUE(opened.fd.valid());
    EXPECT_TRUE(test::RefersTo(opened.fd.get(), node.SlavePath()));
  }
  EXPECT_TRUE(usb.OpenDevice(1, "extra").fd.valid());
  EXPECT_FALSE(usb.OpenDevice(1).fd.valid());  // a directory: the suffix really was appended
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");

  for (const std::int32_t index : {-1, 2, 31, 32, 1000}) {
    const auto opened = usb.OpenDevice(index);
    EXPECT_FALSE(opened.fd.valid()) << index;
    EXPECT_EQ(opened.error, os::DeviceError::NotFound) << index;
  }
}

TEST_F(UsbIfTest, OpenErrorsAreMappedOnce) {
  root.AddUsbmisc("lp0", "7c2a", "0001", "1");  // no node in /dev
  ASSERT_EQ(usb.FindDevices(), 1);
  EXPECT_EQ(usb.OpenDevice(0).error, os::DeviceError::NotFound);

  struct Case {
    int err;
    os::DeviceError mapped;
  };
  for (const Case c : {Case{ENOENT, os::DeviceError::NotFound},
                       {ENODEV, os::DeviceError::NotFound},
                       {ENXIO, os::DeviceError::NotFound},
                       {EACCES, os::DeviceError::PermissionDenied},
                       {EPERM, os::DeviceError::PermissionDenied},
                       {EBUSY, os::DeviceError::Busy},
                       {EIO, os::DeviceError::Other}})
    EXPECT_EQ(os::MapErrno(c.err), c.mapped) << c.err;
  // A permission problem names the group that grants access to that kind of node.
  const std::string printer = os::DescribeError(os::DeviceError::PermissionDenied, "/dev/usb/lp0");
  const std::string serial = os::DescribeError(os::DeviceError::PermissionDenied, "/dev/ttyS0");
  EXPECT_NE(printer.find("/dev/usb/lp0: add yourself to group lp "), std::string::npos) << printer;
  EXPECT_NE(serial.find("/dev/ttyS0: add yourself to group dialout "), std::string::npos) << serial;
}

}  // namespace
}  // namespace kolt2
