// A Connect over one real transport of the lab guest, the simulated cutter on its device side:
// the connection list is rebuilt from the guest's sysfs and devices, the transport's entry is
// chosen as a user picks it, OpenConnection opens it, and the exchange's four queries are
// answered and parsed. Then "Update" writes the settings, and the simulator must have received
// exactly what the tool sent.
//
// The transport comes from KOLT2_LAB_TRANSPORT (serial, usb-serial, direct-usb, vendor-usb);
// the scenario list runs this program once per transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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
#include "tuning/settings_update.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;

// A machine whose every reported value differs from the simulator's defaults and from zero, so
// a value that was not parsed (or came from another machine) shows.
sim::MachineState LabMachine(const std::string& transport) {
  sim::MachineState state;
  state.hard_clip = {0, 0, 24680, 13570};
  state.settings = {35, 120, 275, 3, 0, 1, 3};
  state.x_scale = 9987.5;
  state.y_scale = 10012.25;
  state.identity.model = "Lab " + transport;
  state.identity.version = "V9.87";
  return state;
}

// The entry a user picks for the transport: the tool's port by its path, the direct USB device
// by the model name its probe reported, the vendor device as "ORV USB0".
std::string EntryText(const std::string& transport, const std::string& toolDevice,
                      const sim::MachineState& machine) {
  if (transport == "direct-usb") return machine.identity.model;
  if (transport == "vendor-usb") return std::string(kVendorEntryPrefix) + "0";
  return toolDevice;
}

ConnectionKind KindOf(const std::string& transport) {
  if (transport == "direct-usb") return ConnectionKind::DirectUsb;
  if (transport == "vendor-usb") return ConnectionKind::VendorUsb;
  return ConnectionKind::SerialPort;
}

class LabConnect : public ::testing::Test {
 protected:
  LabConnect()
      : transport_(lab::Env("KOLT2_LAB_TRANSPORT")),
        toolDevice_(lab::Env("KOLT2_LAB_TOOL_DEVICE")),
        state_(LabMachine(transport_)),
        machine_(state_),
        server_(machine_, lab::Env("KOLT2_LAB_MACHINE_DEVICE")) {}

  ~LabConnect() override {
    exchange_.reset();  // the reader stops before the ports it reads go
    comm_.Close();
  }

  // Rebuilds the list, picks the transport's entry and opens it, as "Connect" does.
  OpenOutcome Connect(const std::string& text) {
    entries_ = RefreshConnectionList({usbIf_, vendor_, exchange_.get()}, [](const ProbeFault& f) {
      ADD_FAILURE() << "probe fault: " << f.message << " " << f.detail;
    });
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const ConnectionEntry& e) { return e.text == text; });
    ConnectionChoice choice{text, -1};
    if (found != entries_.end())
      choice.selectedIndex = static_cast<std::int32_t>(found - entries_.begin());
    kind_ = SelectConnectionKind(kind_, choice, entries_, tree_);
    OpenedConnection opened =
        OpenConnection({comm_, *exchange_, usbIf_, vendor_}, kind_, choice, entries_);
    exchange_->Attach(std::move(opened.transport));
    return opened.outcome;
  }

  bool Listed(const std::string& text) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const ConnectionEntry& e) { return e.text == text; });
  }

  // The four queries of a Connect, each after the reply to the one before.
  void QueryAll() {
    for (const std::uint32_t code : {HardClipQuery, SettingsQuery, ScaleQuery, IdentityQuery})
      exchange_->SendCommand(code);
    AwaitReply();
  }

  void AwaitReply() {
    // The exchange bounds the wait itself; this only keeps a broken exchange from hanging.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (exchange_->AwaitingReply() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(exchange_->AwaitingReply());
    if (const auto failure = exchange_->TakeReplyFailure()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        FAIL() << "reply failure: " << e.what();
      }
    }
  }

  // Commands the simulator received since the probe of the connection list.
  std::vector<std::string> ReceivedAfterProbe() const {
    std::vector<std::string> log = machine_.CommandLog();
    if (!log.empty() && log.front() == "\x1B.R4:") log.erase(log.begin());
    return log;
  }

  const std::string transport_;
  const std::string toolDevice_;
  const sim::MachineState state_;
  sim::Machine machine_;
  lab::DeviceSideServer server_;

  TComm comm_;
  LibusbVendorUsb vendor_;
  os::SysfsDevices tree_;
  CUsbIF usbIf_{tree_};
  std::unique_ptr<CommandExchange> exchange_ = std::make_unique<CommandExchange>();
  std::vector<ConnectionEntry> entries_;
  ConnectionKind kind_ = ConnectionKind::DirectUsb;
};

TEST_F(LabConnect, ConnectReadsTheMachineOverTheRealDriver) {
  const std::string text = EntryText(transport_, toolDevice_, state_);
  ASSERT_EQ(Connect(text), OpenOutcome::Opened) << text;
  EXPECT_TRUE(Listed(text)) << text << " is not in the connection list";
  EXPECT_EQ(kind_, KindOf(transport_));

  QueryAll();
  const MachineStatus status = exchange_->Status();
  EXPECT_EQ(status.PaperLength, 24680 * 0.025);
  EXPECT_EQ(status.PaperWidth, 13570 * 0.025);
  EXPECT_EQ(status.VectorSpeed, 35);
  EXPECT_EQ(status.BladeForce, 120);
  EXPECT_EQ(status.BladeOffset, 275);
  EXPECT_EQ(status.VectorQuality, 3);
  EXPECT_EQ(status.VectorSmooth, 0);
  EXPECT_EQ(status.AutoUnroll, 1);
  EXPECT_EQ(status.MediaType, 3);
  EXPECT_EQ(status.XScale, 9987.5);
  EXPECT_EQ(status.YScale, 10012.25);
  EXPECT_EQ(status.ModelName, state_.identity.model);
  EXPECT_EQ(status.VersionText, "V9.87");
  EXPECT_EQ(status.TimeText, state_.identity.time);
  EXPECT_EQ(status.IdentityReceived, 1);
  // The gadget is probed through usblp while the list is rebuilt, also when it is then reached
  // through libusb; every query went out whole.
  const bool usb = transport_ == "direct-usb" || transport_ == "vendor-usb";
  EXPECT_EQ(machine_.CommandLog().size() - ReceivedAfterProbe().size(), usb ? 1u : 0u);
  EXPECT_EQ(ReceivedAfterProbe(),
            (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"}));
}

TEST_F(LabConnect, UpdateWritesEverySettingWholeAndInOrder) {
  ASSERT_EQ(Connect(EntryText(transport_, toolDevice_, state_)), OpenOutcome::Opened);
  QueryAll();
  machine_.ClearHistory();

  SettingsSelection selection;
  selection.offsetIndex = 2;
  selection.weightIndex = 1;
  selection.accelIndex = 0;
  selection.smoothIndex = 1;
  selection.unrollIndex = 0;
  selection.mediaIndex = 1;
  selection.forcePosition = 150;
  const auto commands = SettingsUpdateCommands(selection, state_.identity.model);
  // Written back to back without waiting, as "Update" does; the settings query that follows
  // waits for nothing but its own reply.
  for (const std::string& command : commands) exchange_->WriteToMachine(command);
  exchange_->SendCommand(SettingsQuery);
  AwaitReply();

  std::vector<std::string> expected(commands.begin(), commands.end());
  expected.push_back("\x1B.R1:");
  EXPECT_EQ(machine_.CommandLog(), expected);
  const sim::Settings now = machine_.State().settings;
  EXPECT_EQ(exchange_->Status().BladeOffset, static_cast<double>(now.offset_um));
  EXPECT_EQ(exchange_->Status().BladeForce, static_cast<double>(now.force_grams));
  EXPECT_NE(now, state_.settings);
}

// Dropping the list down again while connected rebuilds it from the devices as they are: the
// connected device must still be listed and the connection must go on answering.
TEST_F(LabConnect, RebuildingTheListWhileConnectedKeepsTheConnection) {
  const std::string text = EntryText(transport_, toolDevice_, state_);
  ASSERT_EQ(Connect(text), OpenOutcome::Opened);
  QueryAll();
  machine_.ClearHistory();

  entries_ = RefreshConnectionList({usbIf_, vendor_, exchange_.get()}, [](const ProbeFault& f) {
    ADD_FAILURE() << "probe fault: " << f.message << " " << f.detail;
  });
  EXPECT_TRUE(Listed(text)) << text << " left the list while connected";
  exchange_->SendCommand(ScaleQuery);
  AwaitReply();
  EXPECT_EQ(exchange_->Status().XScale, 9987.5);
  std::vector<std::string> log = machine_.CommandLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "\x1B.R3:");
}

// The port whose modem lines all read off has a simulated cutter behind it that would answer;
// the tool must still refuse it, close the port again and send nothing.
TEST(LabNoMachine, PortWithEveryLineOffIsRefusedAndClosed) {
  const std::string port = lab::Env("KOLT2_LAB_NO_LINES_DEVICE");
  TComm comm;
  LibusbVendorUsb vendor;
  os::SysfsDevices tree;
  CUsbIF usbIf{tree};
  CommandExchange exchange;
  const std::vector<ConnectionEntry> entries = SerialPortEntries(tree);
  ASSERT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [&](const ConnectionEntry& e) { return e.text == port; }))
      << port << " is not listed";
  const ConnectionChoice choice{port, -1};
  const ConnectionKind kind =
      SelectConnectionKind(ConnectionKind::DirectUsb, choice, entries, tree);
  ASSERT_EQ(kind, ConnectionKind::SerialPort);
  EXPECT_EQ(OpenConnection({comm, exchange, usbIf, vendor}, kind, choice, entries).outcome,
            OpenOutcome::NoLiveModemLine);
  EXPECT_FALSE(comm.Enabled());
}

}  // namespace
}  // namespace kolt2
