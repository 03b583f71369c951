// Replies over the real USB transports, as the printer gadget sends them: with no line end, a
// carriage return, CRLF, mixed, or a reply split over two transfers 50 ms apart. Each reply must
// be taken as it comes: the exchange's quiet gap is set longer than the reply time-out, so a
// reply that were only taken once the device went quiet would fail the query.
//
// Runs once for direct-usb (usblp) and once for vendor-usb (libusb), the gadget bound. (The
// gadget cannot send a zero-length transfer from user space, so that row runs only against the
// simulator.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/os/libusb_vendor_usb.h"
#include "connections/os/sysfs_devices.h"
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
using Clock = std::chrono::steady_clock;

struct ReplyRow {
  const char* name;
  sim::LineEnd first;  // the first reply
  sim::LineEnd rest;   // every later one
  sim::Fault fault = sim::Fault::None;
};

TEST(LabUsbReplies, EachReplyIsTakenAsTheGadgetSendsIt) {
  const std::string transport = lab::Env("KOLT2_LAB_TRANSPORT");
  const bool vendorUsb = transport == "vendor-usb";
  sim::Machine machine;
  lab::DeviceSideServer server(machine, lab::Env("KOLT2_LAB_MACHINE_DEVICE"));
  sim::FaultTimings timings;
  timings.split_pause = 50ms;
  server.SetTimings(timings);

  TComm comm;
  LibusbVendorUsb vendor;
  os::SysfsDevices tree;
  CUsbIF usbIf(tree);
  ExchangeTiming timing;
  timing.usbQuietGap = 10s;
  CommandExchange exchange(timing);
  if (!vendorUsb) {
    ASSERT_EQ(usbIf.FindDevices(), 1) << "usblp does not present the gadget";
  }
  const std::vector<ConnectionEntry> entries{{"", ConnectionKind::DirectUsb, 0}};
  OpenedConnection opened = OpenConnection(
      {comm, exchange, usbIf, vendor},
      vendorUsb ? ConnectionKind::VendorUsb : ConnectionKind::DirectUsb,
      vendorUsb ? ConnectionChoice{"ORV USB0", -1} : ConnectionChoice{"", 0}, entries);
  ASSERT_EQ(opened.outcome, OpenOutcome::Opened) << opened.detail;
  exchange.Attach(std::move(opened.transport));

  using sim::LineEnd;
  const ReplyRow rows[] = {
      {"no CR", LineEnd::None, LineEnd::None},
      {"CR", LineEnd::Cr, LineEnd::Cr},
      {"CRLF", LineEnd::CrLf, LineEnd::CrLf},
      {"CR only after the first reply", LineEnd::None, LineEnd::Cr},
      {"CR on the first reply only", LineEnd::Cr, LineEnd::None},
      {"split in two transfers 50 ms apart", LineEnd::None, LineEnd::None, sim::Fault::Split},
  };
  for (const ReplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    server.SetFault(row.fault);
    server.SetLineEnd(row.first);
    exchange.WithStatus([](MachineStatus& s) { s = MachineStatus{}; });
    machine.ClearHistory();
    const auto start = Clock::now();
    try {
      for (std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery}) {
        exchange.SendCommand(code);
        exchange.AwaitReply();
        server.SetLineEnd(row.rest);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      exchange.AbandonOutstanding();
      continue;
    }
    std::printf(
        "%s over %s: four queries answered in %lld ms\n", row.name, transport.c_str(),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    const MachineStatus st = exchange.Status();
    const sim::MachineState m = machine.State();
    EXPECT_EQ(st.PaperWidth, static_cast<double>(m.hard_clip.y1) * 0.025);
    EXPECT_EQ(st.MediaType, static_cast<double>(m.settings.media));
    EXPECT_EQ(st.YScale, m.y_scale);
    EXPECT_EQ(st.ModelName, m.identity.model);
    EXPECT_EQ(st.TimeText, m.identity.time);
    EXPECT_EQ(machine.CommandLog(),
              (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"}));
  }
}

}  // namespace
}  // namespace kolt2
