// Pulling the cable out while the tool is connected, done the way the kernel sees it: the USB
// device is de-authorised (its drivers are unbound, its nodes go away) and authorised again.
// Neither the serial component nor the exchange may hang, and the tool must see the machine go.
//
// Runs once for usb-serial (the FTDI adapter) and once for direct-usb (usblp on the gadget).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/os/libusb_vendor_usb.h"
#include "connections/os/sysfs_devices.h"
#include "connections/printer_transport.h"
#include "connections/usb_if.h"
#include "exchange/commands.h"
#include "exchange/exchange.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The USB device a class node belongs to: /sys/class/<class>/<name>/device is an interface (or,
// for a USB-serial port, a port below the interface); the device is the first ancestor with an
// "authorized" attribute.
fs::path UsbDeviceOf(const std::string& classEntry) {
  fs::path dir = fs::canonical(classEntry + "/device");
  while (dir.has_parent_path() && dir != dir.root_path()) {
    if (fs::exists(dir / "authorized") && fs::exists(dir / "idVendor")) return dir;
    dir = dir.parent_path();
  }
  return {};
}

// De-authorises the device for its lifetime; authorises it again at the end, so the scenarios
// after this one find it as before.
class Unplugged {
 public:
  explicit Unplugged(fs::path device) : device_(std::move(device)) { Write("0"); }
  ~Unplugged() { Write("1"); }
  Unplugged(const Unplugged&) = delete;
  Unplugged& operator=(const Unplugged&) = delete;

 private:
  void Write(const char* value) { std::ofstream(device_ / "authorized") << value << std::flush; }
  fs::path device_;
};

TEST(LabUnplug, SerialAdapterPulledWhileOpen) {
  const std::string port = lab::Env("KOLT2_LAB_TOOL_DEVICE");  // /dev/ttyUSB0
  const fs::path device = UsbDeviceOf("/sys/class/tty/" + fs::path(port).filename().string());
  ASSERT_FALSE(device.empty());
  lab::DeviceEvents events;

  TComm comm;
  comm.SetDeviceName(port);
  comm.Open();
  ASSERT_TRUE(comm.Enabled());
  ASSERT_TRUE(comm.GetModemState(2));
  {
    Unplugged pulled(device);
    ASSERT_TRUE(events.WaitUntil([&] { return !lab::Exists(port); }, 5s));
    // The port stays open in the component, but every line reads off, which the connect
    // sequence takes as "no machine".
    const auto start = std::chrono::steady_clock::now();
    for (int line = 1; line <= 4; ++line) EXPECT_FALSE(comm.GetModemState(line)) << line;
    char byte = 0;
    EXPECT_LE(comm.Read(&byte, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    comm.Close();
    EXPECT_FALSE(comm.Enabled());
  }
  ASSERT_TRUE(events.WaitUntil([&] { return lab::Exists(port); }, 10s));
  comm.Open();
  EXPECT_TRUE(comm.Enabled());
  EXPECT_TRUE(comm.GetModemState(2));
}

TEST(LabUnplug, PrinterPulledWhileConnected) {
  sim::Machine machine;
  lab::DeviceSideServer server(machine, lab::Env("KOLT2_LAB_MACHINE_DEVICE"));
  os::SysfsDevices tree;
  CUsbIF usbIf(tree);
  ExchangeTiming timing;
  timing.replyTimeout = 1000ms;
  CommandExchange exchange(timing);
  ASSERT_EQ(usbIf.FindDevices(), 1);
  const fs::path device = UsbDeviceOf("/sys/class/usbmisc/lp0");
  ASSERT_FALSE(device.empty());

  DeviceHandles handles = OpenReadWrite(usbIf, 0);
  ASSERT_TRUE(handles.read.handle.valid());
  exchange.Attach(std::make_unique<PrinterTransport>(
      std::move(handles.read.handle), std::move(handles.write.handle), "/dev/usb/lp0", 1000ms));
  exchange.SendCommand(IdentityQuery);
  exchange.SendCommand(ScaleQuery);  // waits for the identity reply first
  const auto awaitIdle = [&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (exchange.AwaitingReply() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    return !exchange.AwaitingReply();
  };
  ASSERT_TRUE(awaitIdle());
  ASSERT_EQ(exchange.TakeReplyFailure(), nullptr);
  ASSERT_EQ(exchange.Status().ModelName, sim::Identity{}.model);

  lab::DeviceEvents events;
  Unplugged pulled(device);
  ASSERT_TRUE(events.WaitUntil([] { return !lab::Exists("/dev/usb/lp0"); }, 5s));
  // A query to the vanished device is given up within the reply time-out, and the next one
  // reports that.
  const auto start = std::chrono::steady_clock::now();
  exchange.SendCommand(ScaleQuery);
  ASSERT_TRUE(awaitIdle());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_NE(exchange.TakeReplyFailure(), nullptr);
  EXPECT_EQ(usbIf.FindDevices(), 0);
}

}  // namespace
}  // namespace kolt2
