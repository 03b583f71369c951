// What each transport's write tells its caller, on real device nodes (ptys standing in for the
// serial port and the printer-class node) and on the simulated vendor library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "common/os/unique_fd.h"
#include "connections/printer_transport.h"
#include "connections/serial_transport.h"
#include "connections/vendor_transport.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "sim/vendor_usb_sim.h"
#include "tests/support/fake_device_node.h"

namespace kolt2 {

void PrintTo(const WriteResult& r, std::ostream* out);
void PrintTo(const WriteResult& r, std::ostream* out) {
  *out << "{status " << static_cast<int>(r.status) << ", written " << r.written << ", error "
       << static_cast<int>(r.error) << "}";
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<PrinterTransport> PrinterOn(const std::string& path,
                                            std::chrono::milliseconds bound) {
  DeviceHandle read(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  DeviceHandle write(::dup(static_cast<int>(read.get())));
  return std::make_unique<PrinterTransport>(std::move(read), std::move(write), path, bound);
}

// The slave of a pty whose other end has gone, as the node of a device that was unplugged:
// writes on it fail.
UniqueFd HungUpPty() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ::grantpt(master.get());
  ::unlockpt(master.get());
  char name[64] = {};
  ::ptsname_r(master.get(), name, sizeof name);
  return UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

TEST(TransportWrite, TheResultTellsWhatBecameOfTheBytes) {
  test::FakeDeviceNode node;  // keeps what it is sent until read
  sim::Machine machine;
  sim::VendorUsbSim vendor;
  vendor.PlugIn(0, machine);
  vendor.PlugIn(1, machine);
  TComm comm;
  std::unique_ptr<sim::PtyServer> goneMachine;
  const UniqueFd hungUp = HungUpPty();
  ASSERT_TRUE(hungUp.valid());

  struct Row {
    const char* name;
    std::function<std::unique_ptr<Transport>()> make;
    std::string bytes;
    WriteResult result;
    std::function<std::string()> arrived;  // what reached the device, when the row can tell
  };
  const std::string flood(1 << 20, 'x');
  const Row rows[] = {
      {"serial port",
       [&] {
         comm.SetDeviceName(node.Path());
         comm.Open();
         return std::make_unique<SerialTransport>(comm, 20ms);
       },
       "OH;",
       {WriteStatus::Written, 3, WriteError::None},
       [&] { return node.Received(); }},
      {"serial port closed",
       [&] {
         comm.Close();
         return std::make_unique<SerialTransport>(comm, 20ms);
       },
       "OH;", WriteResult::NoConnection(), [&] { return node.Received(); }},
      // Connected, then the line went dead: the component's modem lines all read off.
      {"serial port whose device went away",
       [&] {
         goneMachine = std::make_unique<sim::PtyServer>(machine);
         comm.SetDeviceName(goneMachine->SlavePath());
         comm.Open();
         auto transport = std::make_unique<SerialTransport>(comm, 20ms);
         goneMachine->HangUp();
         return transport;
       },
       "OH;",
       {WriteStatus::Failed, 0, WriteError::Gone},
       nullptr},
      {"printer-class node",
       [&] { return PrinterOn(node.Path(), 1s); },
       "\x1B.R4:",
       {WriteStatus::Written, 5, WriteError::None},
       [&] { return node.Received(); }},
      // Nobody reads the node: it takes what its buffer holds, and the rest not in time.
      {"printer-class node that stops taking bytes",
       [&] { return PrinterOn(node.Path(), 50ms); },
       flood,
       {WriteStatus::Short, 0, WriteError::TimedOut},
       nullptr},
      {"printer-class node whose device went away",
       [&] {
         return std::make_unique<PrinterTransport>(DeviceHandle(::dup(hungUp.get())),
                                                   DeviceHandle(::dup(hungUp.get())),
                                                   "/dev/usb/lp0", 1s);
       },
       "OH;",
       {WriteStatus::Failed, 0, WriteError::Io},
       nullptr},
      {"printer-class handles that did not open",
       [] {
         return std::make_unique<PrinterTransport>(DeviceHandle(), DeviceHandle(), "/dev/usb/lp0",
                                                   1s);
       },
       "OH;", WriteResult::NoConnection(), nullptr},
      {"vendor device",
       [&] {
         return std::make_unique<VendorTransport>(vendor, vendor.VendorUsbOpen(0), "ORV USB0");
       },
       "\x1B.R3:",
       {WriteStatus::Written, 5, WriteError::None},
       [&] { return machine.CommandLog().back(); }},
      {"vendor device unplugged",
       [&] {
         auto transport =
             std::make_unique<VendorTransport>(vendor, vendor.VendorUsbOpen(1), "ORV USB1");
         vendor.Unplug(1);
         return transport;
       },
       "OH;",
       {WriteStatus::Failed, 0, WriteError::Other},
       nullptr},
      {"no vendor device",
       [&] { return std::make_unique<VendorTransport>(vendor, -1, "ORV USB3"); }, "OH;",
       WriteResult::NoConnection(), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<Transport> transport = row.make();
    const auto start = Clock::now();
    WriteResult result = transport->Write(Bytes(row.bytes));
    if (row.result.status == WriteStatus::Short) {
      // How much a pty buffers is the kernel's business; some, not all.
      EXPECT_GT(result.written, 0u);
      EXPECT_LT(result.written, row.bytes.size());
      result.written = 0;
    }
    EXPECT_EQ(result, row.result);
    // A serial write is followed by its pause, whether the port was open or not.
    if (dynamic_cast<SerialTransport*>(transport.get()) != nullptr) {
      EXPECT_GE(Clock::now() - start, 20ms);
    }
    if (row.arrived) {
      EXPECT_EQ(row.arrived(), result.status == WriteStatus::Written ? row.bytes : "");
    }
  }
}

}  // namespace
}  // namespace kolt2
