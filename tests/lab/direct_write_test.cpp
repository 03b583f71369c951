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
#include "connections/os/sysfs_devices.h"
#include "connections/printer_transport.h"
#include "connections/usb_if.h"
#include "exchange/exchange.h"
#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;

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
  os::SysfsDevices tree;
  CUsbIF usbIf{tree};
  ASSERT_EQ(usbIf.FindDevices(), 1);
  CommandExchange exchange;

  // The mark-offset update's two writes and the reconnect's letting go, a few times over: each
  // round that loses its last write shows in the count.
  const std::string offsets = "\x1B.D6;42;-13:";
  const std::string closing = "\x1B.C1;0;:";
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    DeviceHandles handles = OpenReadWrite(usbIf, 0);
    ASSERT_TRUE(handles.read.handle.valid() && handles.write.handle.valid()) << "round " << round;
    exchange.Attach(std::make_unique<PrinterTransport>(std::move(handles.read.handle),
                                                       std::move(handles.write.handle),
                                                       std::string(usbIf.Path(0)), 1000ms));
    EXPECT_EQ(exchange.WriteToMachine(offsets).status, WriteStatus::Written);
    EXPECT_EQ(exchange.WriteToMachine(closing).status, WriteStatus::Written);
    exchange.Attach(nullptr);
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
