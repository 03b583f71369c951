#include "connections/usb_if.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/connections/fake_system.h"
#include "tests/serial/refused_access.h"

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
    EXPECT_EQ(opened.error, DeviceError::NotFound) << index;
  }
}

TEST_F(UsbIfTest, OpenErrorsAreMappedOnce) {
  root.AddUsbmisc("lp0", "7c2a", "0001", "1");  // no node in /dev
  ASSERT_EQ(usb.FindDevices(), 1);
  EXPECT_EQ(usb.OpenDevice(0).error, DeviceError::NotFound);

  struct Case {
    int err;
    DeviceError mapped;
  };
  for (const Case c : {Case{ENOENT, DeviceError::NotFound},
                       {ENODEV, DeviceError::NotFound},
                       {ENXIO, DeviceError::NotFound},
                       {EACCES, DeviceError::PermissionDenied},
                       {EPERM, DeviceError::PermissionDenied},
                       {EBUSY, DeviceError::Busy},
                       {EIO, DeviceError::Other}})
    EXPECT_EQ(os::MapErrno(c.err), c.mapped) << c.err;
}

// What a user who was refused a device reads: the device, and the remedy that fits its kind.
TEST(RefusalDetail, NamesTheDeviceAndTheRemedyForItsKind) {
  using os::NodeKind;
  const std::string shipped(os::kUdevRulePath);
  const std::string local = "/etc/udev/rules.d/70-kolt2.rules";
  struct Case {
    const char* what;
    NodeKind kind;
    const char* path;
    os::NodeAccess access;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  };
  const Case cases[] = {
      {"serial port of a group",
       NodeKind::SerialPort,
       "/dev/ttyUSB0",
       {"dialout", shipped},
       {"group dialout", "adduser $USER dialout", "log in again"},
       {"udev"}},
      {"serial port of root's",
       NodeKind::SerialPort,
       "/dev/ttyS0",
       {"", ""},
       {"only root may open it"},
       {"group", "udev"}},
      {"printer node, no rule",
       NodeKind::UsbPrinter,
       "/dev/usb/lp0",
       {"lp", ""},
       {"install the udev rule " + shipped, "plug the cutter in again",
        "or add yourself to "
        "group lp"},
       {}},
      {"printer node, rule installed",
       NodeKind::UsbPrinter,
       "/dev/usb/lp1",
       {"lp", local},
       {"plug the cutter in again so that the udev rule " + local, "group lp"},
       {"install"}},
      {"USB device of root's",
       NodeKind::UsbDevice,
       "/dev/bus/usb/001/004",
       {"", ""},
       {"install the udev rule " + shipped},
       {"group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        os::DescribeError(DeviceError::PermissionDenied, c.path, c.kind, c.access);
    EXPECT_EQ(text.rfind("Permission denied opening " + std::string(c.path) + ": ", 0), 0u) << text;
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : c.saysNot) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
  // Other failures name the device too, and speak of no permission.
  for (const DeviceError error :
       {DeviceError::NotFound, DeviceError::Busy, DeviceError::Other}) {
    const std::string text =
        os::DescribeError(error, "/dev/usb/lp0", NodeKind::UsbPrinter, {"lp", ""});
    EXPECT_EQ(text.rfind("/dev/usb/lp0 ", 0), 0u) << text;
    EXPECT_EQ(text.find("ermission"), std::string::npos) << text;
  }
  EXPECT_EQ(os::DescribeError(DeviceError::None, "/dev/usb/lp0", NodeKind::UsbPrinter, {}), "");
}

// The facts behind the remedy come from the node and from the rule directories udev reads.
TEST(RefusalDetail, AccessFactsComeFromTheNodeAndTheInstalledRule) {
  FakeRoot root;
  const os::DeviceTree tree(root.Path());
  root.MakeFile("/dev/ttyUSB0");
  const std::string group = testing::RestrictNode(root.Path() + "/dev/ttyUSB0", "dialout");
  FakeDeviceNode pty;
  root.LinkNode("/dev/usb/lp0", pty.SlavePath());
  const std::string ptyGroup = testing::RestrictNode(pty.SlavePath(), "lp");

  EXPECT_EQ(tree.AccessOf("/dev/ttyUSB0"), (os::NodeAccess{group, ""}));
  EXPECT_EQ(tree.AccessOf("/dev/usb/lp0").group, ptyGroup);  // through the link
  EXPECT_EQ(tree.AccessOf("/dev/missing").group, "");
  if (::geteuid() == 0) {
    root.MakeFile("/dev/ttyS0");  // root's group: no group to offer
    EXPECT_EQ(tree.AccessOf("/dev/ttyS0").group, "");
  }

  // Only the rule's own file name counts, wherever udev would read it; /etc comes first.
  root.MakeFile("/usr/lib/udev/rules.d/70-other.rules");
  EXPECT_EQ(tree.AccessOf("/dev/ttyUSB0").udevRule, "");
  root.MakeFile("/usr/local/lib/udev/rules.d/70-kolt2.rules");
  EXPECT_EQ(tree.AccessOf("/dev/ttyUSB0").udevRule, "/usr/local/lib/udev/rules.d/70-kolt2.rules");
  root.MakeFile("/etc/udev/rules.d/70-kolt2.rules");
  EXPECT_EQ(tree.AccessOf("/dev/ttyUSB0").udevRule, "/etc/udev/rules.d/70-kolt2.rules");

  // The description looks the facts up for a refusal only.
  EXPECT_NE(tree.DescribeOpenError(DeviceError::PermissionDenied, "/dev/ttyUSB0",
                                   os::NodeKind::SerialPort)
                .find("group " + group),
            std::string::npos);
}

}  // namespace
}  // namespace kolt2
