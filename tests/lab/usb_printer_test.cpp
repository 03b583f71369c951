// The USB printer gadget of the lab guest as the tool meets it through the real usblp driver,
// sysfs and libusb: enumeration, usblp's one-open rule, the connection list's probe, and the
// vendor component detaching usblp for as long as it has the device claimed.
//
// Runs with the gadget bound (the direct-usb transport of lab/scenarios.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "connections/os/libusb_vendor_usb.h"
#include "connections/os/sysfs_devices.h"
#include "connections/usb_if.h"
#include "exchange/exchange.h"
#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;

std::string Text(const auto& field) {
  return std::string(field.data());
}

class LabUsbPrinter : public ::testing::Test {
 protected:
  LabUsbPrinter() : printer_(lab::Env("KOLT2_LAB_TOOL_DEVICE")) {}

  const std::string printer_;  // /dev/usb/lp0
  os::SysfsDevices tree_;
  CUsbIF usbIf_{tree_};
};

TEST_F(LabUsbPrinter, EnumeratorFindsTheGadgetThroughSysfs) {
  ASSERT_EQ(usbIf_.FindDevices(), 1);
  EXPECT_EQ(Text(usbIf_.DevicePath[0]), printer_);
  // The gadget's idProduct, as lab/guest/runner.sh sets it; dummy_hcd has a single root port.
  EXPECT_EQ(Text(usbIf_.ProductId[0]), lab::Env("KOLT2_LAB_USB_PRODUCT"));
  EXPECT_EQ(usbIf_.PortNumber[0], 1);
}

TEST_F(LabUsbPrinter, UsblpOpensEachDeviceOnceSoTheWriteHandleIsADuplicate) {
  ASSERT_EQ(usbIf_.FindDevices(), 1);
  os::SysfsDevices::Opened first = usbIf_.OpenDevice(0);
  ASSERT_TRUE(first.handle.valid());
  const os::SysfsDevices::Opened second = usbIf_.OpenDevice(0);
  EXPECT_FALSE(second.handle.valid());
  EXPECT_EQ(second.error, DeviceError::Busy);
  first.handle.reset();

  const DeviceHandles handles = OpenReadWrite(usbIf_, 0);
  ASSERT_TRUE(handles.read.handle.valid());
  ASSERT_TRUE(handles.write.handle.valid());
  EXPECT_TRUE(tree_.IsSameDevice(handles.write.handle, printer_, printer_));
}

TEST_F(LabUsbPrinter, ConnectionListNamesTheGadgetByTheModelItReports) {
  sim::MachineState state;
  state.identity.model = "Lab Printer Cutter";
  sim::Machine machine(state);
  lab::DeviceSideServer server(machine, lab::Env("KOLT2_LAB_MACHINE_DEVICE"));
  LibusbVendorUsb vendor;
  CommandExchange exchange;

  const std::vector<ConnectionEntry> entries = RefreshConnectionList(
      {usbIf_, vendor, &exchange},
      [](const ProbeFault& f) { ADD_FAILURE() << f.message << " " << f.detail; });
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), (ConnectionEntry{"Lab Printer Cutter", ConnectionKind::DirectUsb, 0}));
  // The same gadget, reached through libusb, is the one vendor device.
  EXPECT_EQ(entries.back(), (ConnectionEntry{"ORV USB0", ConnectionKind::VendorUsb, 0}));
  EXPECT_EQ(
      std::count_if(entries.begin(), entries.end(),
                    [](const ConnectionEntry& e) { return e.kind == ConnectionKind::VendorUsb; }),
      1);
  // The probe sent the identity query once, with its line end, and nothing else.
  EXPECT_EQ(machine.CommandLog(), (std::vector<std::string>{"\x1B.R4:"}));
  EXPECT_EQ(server.BytesReceived(), 7u);
}

TEST_F(LabUsbPrinter, VendorClaimDetachesUsblpFromTheFirstTransferUntilTheLastHandleCloses) {
  lab::DeviceEvents events;
  LibusbVendorUsb vendor;
  const std::int32_t first = vendor.VendorUsbOpen(0);
  ASSERT_GT(first, 0);
  EXPECT_EQ(vendor.VendorUsbOpen(1), -1);
  // Opening only lists the device (the connection list opens every one): usblp keeps it, so a
  // direct USB connection to the same cutter lives on.
  EXPECT_TRUE(lab::Exists(printer_));
  EXPECT_EQ(usbIf_.FindDevices(), 1);
  // The first transfer claims the interface. Nothing is waiting to be read, so the poll reports
  // no bytes either way; whether it claimed shows in usblp letting go.
  std::int32_t buffered = -1;
  vendor.VendorUsbPoll(first, &buffered);
  EXPECT_TRUE(events.WaitUntil([&] { return !lab::Exists(printer_); }, 3s))
      << "usblp still holds " << printer_ << " while libusb claims the interface";
  EXPECT_EQ(usbIf_.FindDevices(), 0);

  // A second handle shares the claim; the driver comes back only after both are closed.
  const std::int32_t second = vendor.VendorUsbOpen(0);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  vendor.VendorUsbClose(first);
  EXPECT_FALSE(lab::Exists(printer_));
  vendor.VendorUsbClose(second);
  EXPECT_TRUE(events.WaitUntil([&] { return lab::Exists(printer_); }, 3s))
      << printer_ << " did not come back after the claim ended";
  EXPECT_EQ(usbIf_.FindDevices(), 1);
}

}  // namespace
}  // namespace kolt2
