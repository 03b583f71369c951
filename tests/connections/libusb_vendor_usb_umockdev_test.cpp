// The vendor USB library on libusb, against a cutter that umockdev fakes in sysfs and /dev:
// libusb enumerates and opens it through the calls it makes on a real machine, which umockdev's
// preloaded library redirects into a test bed. CTest runs this program under that preload.
#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "connections/os/libusb_vendor_usb.h"
#include "tests/serial/refused_access.h"

namespace kolt2 {

inline void PrintTo(const VendorRefusal& refusal, std::ostream* out) {
  *out << "{error " << static_cast<int>(refusal.error) << ", \"" << refusal.devicePath << "\"}";
}

namespace {

// One cutter of the maker on bus 3, address 7: a printer-class interface with a bulk pair.
class FakeUsbBus : public ::testing::Test {
 protected:
  static constexpr const char* kNode = "/dev/bus/usb/003/007";

  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::string(preload).find("libumockdev-preload") == std::string::npos)
      GTEST_SKIP() << "needs umockdev's preload (umockdev-wrapper)";
    testbed_ = umockdev_testbed_new();
    gchar* device = umockdev_testbed_add_device(
        testbed_, "usb", "3-1", nullptr,
        // attributes
        "busnum", "3", "devnum", "7", "speed", "480", "bConfigurationValue", "1", "idVendor",
        "7c2a", "idProduct", "0001", nullptr,
        // properties
        "BUSNUM", "003", "DEVNUM", "007", "DEVNAME", kNode, "DEVTYPE", "usb_device", nullptr);
    guint8 descriptors[] = {
        18,   1,    0x00, 0x02, 0,    0, 0, 64,   0x2a,
        0x7c, 0x01, 0x00, 0x00, 0x01, 0, 0, 0,    1,   // device
        9,    2,    32,   0,    1,    1, 0, 0x80, 50,  // config
        9,    4,    0,    0,    2,    7, 1, 2,    0,   // interface: printer class, two endpoints
        7,    5,    0x81, 2,    64,   0, 0,            // bulk IN
        7,    5,    0x02, 2,    64,   0, 0,            // bulk OUT
    };
    umockdev_testbed_set_attribute_binary(testbed_, device, "descriptors", descriptors,
                                          static_cast<gint>(sizeof descriptors));
    g_free(device);

    // The node itself, where the preload finds /dev/bus/usb/003/007.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    nodeFile_ = std::string(root) + kNode;
    g_free(root);
    const std::string dir = nodeFile_.substr(0, nodeFile_.rfind('/'));
    ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
    ASSERT_TRUE(g_file_set_contents(nodeFile_.c_str(), "", 0, nullptr));
  }

  void TearDown() override {
    if (testbed_ != nullptr) g_object_unref(testbed_);
  }

  UMockdevTestbed* testbed_ = nullptr;
  std::string nodeFile_;
};

TEST_F(FakeUsbBus, RefusedNodeIsReportedWithItsPathAndTheDeviceStaysListed) {
  LibusbVendorUsb usb;
  const std::int32_t handle = usb.VendorUsbOpen(0);
  ASSERT_GT(handle, 0) << "libusb does not see the fake cutter";
  EXPECT_EQ(usb.OpenRefusal(0), std::nullopt);
  // The test bed answers no usbfs requests, so the claim fails: reported with the node, not
  // taken for a device that is held.
  EXPECT_EQ(usb.Claim(handle), (VendorRefusal{DeviceError::Other, kNode}));
  EXPECT_EQ(usb.Claim(-1), (VendorRefusal{DeviceError::NotFound, ""}));
  EXPECT_EQ(usb.VendorUsbClose(handle), 0);

  testing::RestrictNode(nodeFile_, "lp");
  {
    testing::WithoutPermissionOverride asUser;
    EXPECT_EQ(usb.VendorUsbOpen(0), -1);
    const VendorRefusal refused{DeviceError::PermissionDenied, kNode};
    EXPECT_EQ(usb.OpenRefusal(0), refused);
    // Only a device that is there is refused.
    EXPECT_EQ(usb.VendorUsbOpen(1), -1);
    EXPECT_EQ(usb.OpenRefusal(1), std::nullopt);
    EXPECT_EQ(VendorUsbEntries(usb),
              (std::vector<ConnectionEntry>{{"ORV USB0", ConnectionKind::VendorUsb, 0}}));
  }

  // Allowed again: the open succeeds and the refusal is forgotten.
  const std::int32_t again = usb.VendorUsbOpen(0);
  EXPECT_GT(again, 0);
  EXPECT_EQ(usb.OpenRefusal(0), std::nullopt);
  usb.VendorUsbClose(again);
}

}  // namespace
}  // namespace kolt2
