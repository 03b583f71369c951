// The direct USB path on Windows end to end: the Windows device system opens the simulated
// cutter's pipe as it opens a printer-class interface, the connection list probes it, a Connect
// opens it, and the exchange talks to the machine through the Windows printer port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/os/setupdi_devices.h"
#include "connections/printer_transport.h"
#include "exchange/commands.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/os/pipe_server_win32.h"
#include "tests/connections/fake_vendor_usb.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entries = std::vector<ConnectionEntry>;

// The system's device system, except that the printer-class interfaces are the ones the test
// names: wine presents none.
class ListedPrinters final : public os::SetupDiDevices {
 public:
  std::vector<os::PrinterInterface> printers;
  std::optional<std::vector<os::PrinterInterface>> PrinterInterfaces() const override {
    return printers;
  }
};

ExchangeTiming FastTiming() {
  ExchangeTiming t;
  t.replyTimeout = 400ms;
  return t;
}

struct SimBench {
  sim::Machine machine;
  sim::PipeServer server{machine};
  ListedPrinters devices;
  CUsbIF usb{devices};
  std::vector<std::string> log;
  test::FakeVendorUsb vendor{{}, log};
  std::vector<std::string> faults;
  CommandExchange exchange{FastTiming()};
  TComm comm;

  SimBench() { devices.printers = {{server.PipePath(), "7c2a", "0001", 1}}; }

  // The direct USB entries of a rebuilt list (the system's serial ports follow them).
  Entries Refresh() {
    Entries entries = RefreshConnectionList(
        {usb, vendor, &exchange},
        [this](const ProbeFault& f) {
          faults.push_back(std::string(f.message) + ": " + f.detail.English());
        },
        ProbeTiming{100ms, 500ms, 500ms});
    std::erase_if(entries,
                  [](const ConnectionEntry& e) { return e.kind != ConnectionKind::DirectUsb; });
    return entries;
  }

  OpenOutcome Connect(const Entries& entries) {
    OpenedConnection opened = OpenConnection(
        {comm, exchange, usb, vendor}, ConnectionKind::DirectUsb, {entries.at(0).text, 0}, entries);
    exchange.Attach(std::move(opened.transport));
    return opened.outcome;
  }
};

TEST(SimulatedPrinterWin32, ListedProbedConnectedAndQueried) {
  SimBench bench;
  const std::string model = bench.machine.State().identity.model;
  const Entries entries = bench.Refresh();
  EXPECT_EQ(entries, (Entries{{model, ConnectionKind::DirectUsb, 0}}));
  EXPECT_EQ(bench.faults, std::vector<std::string>{});

  ASSERT_EQ(bench.Connect(entries), OpenOutcome::Opened);
  for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery})
    bench.exchange.SendCommand(code);
  bench.exchange.AwaitReply();
  EXPECT_EQ(bench.exchange.Status().ModelName, model);
  EXPECT_EQ(bench.exchange.Status().YScale, bench.machine.State().y_scale);

  // While connected, the list probes the device through the connection, which stays attached.
  const Transport* const attached = &bench.exchange.Attached();
  EXPECT_EQ(bench.Refresh(), entries);
  EXPECT_EQ(bench.faults, std::vector<std::string>{});
  EXPECT_EQ(&bench.exchange.Attached(), attached);
  bench.exchange.SendCommand(IdentityQuery);
  bench.exchange.AwaitReply();
  EXPECT_EQ(bench.machine.CommandLog().back(), "\x1B.R4:");
}

// Replies as a USB device may send them: after a zero-length transfer, in two transfers.
TEST(SimulatedPrinterWin32, RepliesInTheShapesADeviceSendsThem) {
  for (const sim::Fault fault : {sim::Fault::ZeroLength, sim::Fault::Split}) {
    SCOPED_TRACE(sim::FaultName(fault));
    SimBench bench;
    const Entries entries = bench.Refresh();
    ASSERT_EQ(bench.Connect(entries), OpenOutcome::Opened);
    bench.server.SetFault(fault);
    for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery}) {
      bench.exchange.SendCommand(code);
      bench.exchange.AwaitReply();
    }
    const MachineStatus st = bench.exchange.Status();
    EXPECT_EQ(st.PaperWidth, static_cast<double>(bench.machine.State().hard_clip.y1) * 0.025);
    EXPECT_EQ(st.ModelName, bench.machine.State().identity.model);
  }
}

// Unplugged in the middle of a reply: the query fails within the reply's bound, and the device
// is gone for the next open.
TEST(SimulatedPrinterWin32, UnpluggedInTheMiddleOfAReply) {
  SimBench bench;
  const Entries entries = bench.Refresh();
  ASSERT_EQ(bench.Connect(entries), OpenOutcome::Opened);
  bench.server.SetFault(sim::Fault::HangUp, 1);
  const auto start = Clock::now();
  bench.exchange.SendCommand(HardClipQuery);
  EXPECT_ANY_THROW(bench.exchange.AwaitReply());
  EXPECT_LT(Clock::now() - start, FastTiming().replyTimeout + 400ms);
  EXPECT_TRUE(bench.server.IsHungUp());
  EXPECT_EQ(bench.exchange.WriteToMachine("PU;").error, WriteError::Gone);

  bench.exchange.Attach(nullptr);
  EXPECT_EQ(bench.devices.Open(bench.server.PipePath()).error, DeviceError::NotFound);
  EXPECT_EQ(bench.Connect(entries), OpenOutcome::DeviceNotOpened);
}

}  // namespace
}  // namespace kolt2
