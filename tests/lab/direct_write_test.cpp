// Writes to a direct USB cutter through the real usblp driver, and what becomes of them when the
// handle is let go of right after, as a reconnect does.
//
// usblp takes a write on a non-blocking handle by submitting the transfer and returning at once;
// the transfer completes later, when the device has taken it. Closing the last handle on the
// device kills every transfer still in flight. A pty, which the window's tests put where the
// printer node would be, keeps what was written. "DOVOV Offset Update" writes the offsets and
// the closing command and then reconnects at once, so the closing command is the write at risk.
//
// Runs with the gadget bound (the direct-usb transport of lab/scenarios.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "connections/os/device_tree.h"
#include "connections/usb_if.h"
#include "exchange/exchange.h"
#include "sim/machine.h"
#include "tests/connections/no_serial_port.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;

class NoVendorUsb final : public VendorUsb {
 public:
  std::int32_t VendorUsbOpen(std::int32_t) override { return -1; }
  std::int32_t VendorUsbClose(std::int32_t) override { return -1; }
  std::int32_t VendorUsbWrite(std::int32_t, const std::uint8_t*, std::int32_t) override {
    return -1;
  }
  std::int32_t VendorUsbPoll(std::int32_t, std::int32_t*) override { return -1; }
  std::int32_t VendorUsbRead(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t*) override {
    return -1;
  }
};

TEST(LabDirectWrite, WritesMadeBeforeAReconnectReachTheDevice) {
  sim::Machine machine;
  std::mutex mutex;
  std::condition_variable arrived;
  int received = 0;
  machine.SetCommandObserver([&](const std::string&) {
    std::lock_guard lock(mutex);
    ++received;
    arrived.notify_all();
  });
  lab::DeviceSideServer server(machine, lab::Env("KOLT2_LAB_MACHINE_DEVICE"));
  os::DeviceTree tree;
  CUsbIF usbIf{tree};
  ASSERT_EQ(usbIf.FindDevices(), 1);
  test::NoSerialPort serial;
  NoVendorUsb vendor;
  CommandExchange exchange(serial, vendor);
  exchange.SetConnectionKind(ConnectionKind::DirectUsb);

  // The mark-offset update's two writes and the reconnect's letting go, a few times over: each
  // round that loses its last write shows in the count.
  const std::string offsets = "\x1B.D6;42;-13:";
  const std::string closing = "\x1B.C1;0;:";
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    DeviceHandles handles = OpenReadWrite(usbIf, 0);
    ASSERT_TRUE(handles.read.fd.valid() && handles.write.fd.valid()) << "round " << round;
    exchange.SetDirectUsbHandles(std::move(handles.read.fd), std::move(handles.write.fd));
    exchange.WriteToMachine(offsets);
    exchange.WriteToMachine(closing);
    exchange.SetDirectUsbHandles(UniqueFd(), UniqueFd());
  }

  {
    // Whatever is still to come has left the tool; a lost write never comes, so the wait ends at
    // its bound.
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, 3s, [&] { return received >= 2 * kRounds; });
  }
  const std::vector<std::string> log = machine.CommandLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), offsets), kRounds);
  EXPECT_EQ(std::count(log.begin(), log.end(), closing), kRounds)
      << "the closing command was lost when the handle closed behind it";
}

}  // namespace
}  // namespace kolt2
