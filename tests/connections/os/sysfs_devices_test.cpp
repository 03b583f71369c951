// The Linux device system against a fake sysfs and /dev: what it lists, how it opens, and what it
// tells a user whose device did not open.
#include "connections/os/sysfs_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/connections/os/fake_sysfs.h"
#include "tests/connections/os/open_watch.h"
#include "tests/serial/refused_access.h"

namespace kolt2 {
namespace {

using os::PrinterInterface;
using os::SysfsDevices;
using test::FakeDeviceNode;
using test::FakeRoot;
using test::OpenWatch;
using Ports = std::vector<std::string>;

TEST(SysfsPrinters, TakesOnlyUsblpNodesInNumericOrder) {
  FakeRoot root;
  const SysfsDevices devices(root.Path());
  root.AddUsbmisc("lp10", "7c2a", "0010", "1");
  root.AddUsbmisc("hiddev0", "7c2a", "0000", "2");  // another usbmisc driver
  root.AddUsbmisc("lp2", "04b8", "0002", "3");
  root.AddUsbmisc("lp01", "7c2a", "0000", "4");
  root.AddUsbmisc("lpx", "7c2a", "0000", "5");

  const auto printers = devices.PrinterInterfaces();
  ASSERT_TRUE(printers);
  EXPECT_EQ(*printers, (std::vector<PrinterInterface>{{"/dev/usb/lp2", "04b8", "0002", 3},
                                                      {"/dev/usb/lp10", "7c2a", "0010", 1}}));

  root.RemoveUsbmiscClass();  // usblp unloaded: nothing to read at all
  EXPECT_FALSE(devices.PrinterInterfaces());
}

TEST(SysfsPrinters, IdsAndPortComeFromTheUsbDevicesAttributes) {
  struct Case {
    const char* idVendor;
    const char* idProduct;
    const char* devpath;
    const char* productId;
    std::optional<std::uint8_t> port;
  };
  const Case cases[] = {
      {"7c2a", "00ab", "1.4.2", "00ab", 2},
      {"7c2a", "ABCD", "3", "abcd", 3},       // kept in lower case
      {"7c2a", "0001", "2.300", "0001", 44},  // the low byte of the port
      {"7c2a", "12345", "1.x", "", {}},       // not 4 hex digits; not a number
      {"7c2a", "", "", "", {}},               // attributes missing
      {"7C2A", "0001", "1.5", "0001", 5},     // the vendor id is reported as it reads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idVendor) + " " + c.idProduct + " " + c.devpath);
    FakeRoot root;
    root.AddUsbmisc("lp0", c.idVendor, c.idProduct, c.devpath);
    const auto printers = SysfsDevices(root.Path()).PrinterInterfaces();
    ASSERT_TRUE(printers && printers->size() == 1u);
    EXPECT_EQ(printers->front(),
              (PrinterInterface{"/dev/usb/lp0", c.idVendor, c.productId, c.port}));
  }
}

TEST(SysfsOpen, OpensTheNodeOrAPathBelowItAndMapsErrorsOnce) {
  FakeRoot root;
  const SysfsDevices devices(root.Path());
  FakeDeviceNode node;
  root.LinkNode("/dev/usb/lp0", node.Path());
  root.MakeFile("/dev/usb/lp1/extra");  // lp1 stands in as a directory here

  for (const auto& opened : {devices.Open("/dev/usb/lp0"), devices.Open("/dev/usb/lp0", "")}) {
    ASSERT_TRUE(opened.handle.valid());
    EXPECT_TRUE(node.Holds(opened.handle));
  }
  EXPECT_TRUE(devices.Open("/dev/usb/lp1", "extra").handle.valid());
  EXPECT_FALSE(devices.Open("/dev/usb/lp1").handle.valid());  // the suffix really was appended
  EXPECT_EQ(devices.Open("/dev/usb/lp7").error, DeviceError::NotFound);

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

// usblp allows one open of a device at a time: the write handle shares the read handle's open,
// and a connection is told from one to a device that took over its name after a replug.
TEST(SysfsOpen, SecondHandleSharesTheOpenAndTheDeviceIsToldByItsNode) {
  FakeRoot root;
  const SysfsDevices devices(root.Path());
  FakeDeviceNode first;
  FakeDeviceNode replugged;
  root.LinkNode("/dev/usb/lp0", first.Path());

  SysfsDevices::Opened read = devices.Open("/dev/usb/lp0");
  ASSERT_TRUE(read.handle);
  const SysfsDevices::Opened write = devices.SecondHandle(read.handle, "/dev/usb/lp0");
  ASSERT_TRUE(write.handle);
  EXPECT_NE(write.handle.get(), read.handle.get());
  EXPECT_TRUE(first.Holds(write.handle));
  EXPECT_EQ(first.OpenCount(), 2);
  EXPECT_EQ(devices.SecondHandle(DeviceHandle(), "/dev/usb/lp0").error, DeviceError::NotFound);

  EXPECT_TRUE(devices.IsSameDevice(read.handle, "/dev/usb/lp0", "/dev/usb/lp0"));
  std::filesystem::remove(root.Path() + "/dev/usb/lp0");
  root.LinkNode("/dev/usb/lp0", replugged.Path());
  EXPECT_FALSE(devices.IsSameDevice(read.handle, "/dev/usb/lp0", "/dev/usb/lp0"));
  EXPECT_FALSE(devices.IsSameDevice(DeviceHandle(), "/dev/usb/lp0", "/dev/usb/lp0"));
}

TEST(SysfsSerialPorts, ListsPortsInNaturalOrderAndLeavesOutOnlyUnknownUarts) {
  FakeRoot root;
  const SysfsDevices devices(root.Path());
  EXPECT_EQ(devices.SerialPorts(), Ports{});  // no tty class at all
  root.AddTty("ttyUSB0", "ftdi_sio");         // outside serial_core: no type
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

  EXPECT_EQ(devices.SerialPorts(),
            (Ports{"/dev/ttyACM0", "/dev/ttyAMA1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4",
                   "/dev/ttyS10", "/dev/ttyUSB0"}));
}

// Opening a port to list it would toggle the modem lines of whatever hangs on it, fail for a
// user without access, and fail for the port the window itself holds exclusively.
TEST(SysfsSerialPorts, ListingOpensNoPort) {
  FakeRoot root;
  const SysfsDevices devices(root.Path());
  FakeDeviceNode uart;
  FakeDeviceNode adapter;
  root.AddTty("ttyS0", "serial8250", "4");
  root.LinkNode("/dev/ttyS0", uart.Path());
  root.AddTty("ttyS1", "serial8250", "0");
  root.LinkNode("/dev/ttyS1", adapter.Path());
  root.AddTty("ttyUSB0", "ftdi_sio");
  root.LinkNode("/dev/ttyUSB0", adapter.Path());
  root.AddTty("ttyS2", "serial8250", "4");  // no node at all: listed all the same
  OpenWatch watch({uart.Path(), adapter.Path()});
  ASSERT_EQ(watch.Opens(), 0);

  EXPECT_EQ(devices.SerialPorts(), (Ports{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyUSB0"}));
  EXPECT_EQ(watch.Opens(), 0);

  // The watch itself sees an open.
  SysfsDevices::Opened opened = devices.Open("/dev/ttyS0");
  ASSERT_TRUE(opened.handle);
  EXPECT_EQ(watch.Opens(), 1);
}

TEST(SysfsSerialPorts, NamesAndPaths) {
  const SysfsDevices devices;
  EXPECT_EQ(devices.SerialDeviceName("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(devices.SerialDeviceName("/tmp/kolt2-sim"), "/tmp/kolt2-sim");
  EXPECT_TRUE(devices.IsSerialDevicePath("/dev/ttyS0"));
  EXPECT_FALSE(devices.IsSerialDevicePath("ttyS0"));
  EXPECT_FALSE(devices.IsSerialDevicePath("COM5"));
}

TEST(SysfsSerialPorts, NaturalOrder) {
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
  for (const Case& c : cases) EXPECT_EQ(os::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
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
        os::DescribeError(DeviceError::PermissionDenied, c.path, c.kind, c.access).English();
    EXPECT_EQ(text.rfind("Permission denied opening " + std::string(c.path) + ": ", 0), 0u) << text;
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : c.saysNot) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
  // Other failures name the device too, and speak of no permission.
  for (const DeviceError error : {DeviceError::NotFound, DeviceError::Busy, DeviceError::Other}) {
    const std::string text =
        os::DescribeError(error, "/dev/usb/lp0", NodeKind::UsbPrinter, {"lp", ""}).English();
    EXPECT_EQ(text.rfind("/dev/usb/lp0 ", 0), 0u) << text;
    EXPECT_EQ(text.find("ermission"), std::string::npos) << text;
  }
  EXPECT_EQ(os::DescribeError(DeviceError::None, "/dev/usb/lp0", NodeKind::UsbPrinter, {}), "");
}

// The facts behind the remedy come from the node and from the rule directories udev reads.
TEST(RefusalDetail, AccessFactsComeFromTheNodeAndTheInstalledRule) {
  FakeRoot root;
  const SysfsDevices tree(root.Path());
  root.MakeFile("/dev/ttyUSB0");
  const std::string group = testing::RestrictNode(root.Path() + "/dev/ttyUSB0", "dialout");
  FakeDeviceNode pty;
  root.LinkNode("/dev/usb/lp0", pty.Path());
  const std::string ptyGroup = testing::RestrictNode(pty.Path(), "lp");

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
                .English()
                .find("group " + group),
            std::string::npos);
}

}  // namespace
}  // namespace kolt2
