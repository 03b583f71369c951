// kolt2ctl against a cutter that goes away after it was read, just as the command writes: every
// writing command ends with exit status 1 and the window's message, and nothing is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "exchange/commands.h"
#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

bool IsQueryText(std::string_view text) {
  for (const std::uint32_t code :
       {HardClipQuery, SettingsQuery, IdentityQuery, ScaleQuery, MarkOffsetQuery}) {
    if (text == QueryText(code)) return true;
  }
  return false;
}

// The simulated vendor interface, whose device at index 0 is unplugged the moment the first
// command that is not a query reaches it.
class VanishingVendor final : public VendorUsb {
 public:
  explicit VanishingVendor(sim::VendorUsbSim& devices) : devices_(devices) {}
  std::int32_t VendorUsbOpen(std::int32_t index) override { return devices_.VendorUsbOpen(index); }
  std::int32_t VendorUsbClose(std::int32_t handle) override {
    return devices_.VendorUsbClose(handle);
  }
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override {
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(std::max(count, 0)));
    if (!IsQueryText(text)) devices_.Unplug(0);
    return devices_.VendorUsbWrite(handle, bytes, count);
  }
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override {
    return devices_.VendorUsbPoll(handle, outValue);
  }
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override {
    return devices_.VendorUsbRead(handle, buffer, capacity, count);
  }

 private:
  sim::VendorUsbSim& devices_;
};

std::string Failed(std::string_view subject, std::string_view button) {
  return "kolt2ctl: " + std::string(subject) +
         " not sent: writing to the cutter at ORV USB0 failed. Check the cable, connect again, "
         "then press " +
         std::string(button) + ".\n";
}

TEST_F(CtlOnSimulator, EveryWritingCommandReportsACutterThatWentAway) {
  const std::string connection = Attach(Transport::VendorUsb);
  machine_.SetState(DistinctState("Marten 24 QV"));
  const std::string backup = JsonWith(Run({"backup", connection, "-"}).out, "/status/force", "90");
  TakeCommands();
  VanishingVendor vanishing(vendor_);
  env_.session.vendor = &vanishing;

  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const Row rows[] = {
      {{"set", connection, "force=100"}, "", Failed("The settings were", "Update")},
      {{"test-square", connection}, "", Failed("The test square was", "Scaling Test")},
      {{"calibrate", connection, "--measured", "101,99"},
       "",
       Failed("The new scale factors were", "Calibrate")},
      {{"mark-offset", connection, "--adjust", "0.025,0"},
       "",
       Failed("The new mark offsets were", "DOVOV Offset Update")},
      // The first part that fails ends the restore: nothing more is written, nothing read back.
      {{"restore", connection, "-", "--yes"}, backup, Failed("The settings were", "Update")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    vendor_.PlugIn(0, machine_);
    const Outcome outcome = Run(row.args, row.input);
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.err, row.err) << outcome;
    EXPECT_TRUE(OnlyQueriesSince());
    EXPECT_EQ(machine_.State(), DistinctState("Marten 24 QV"));
  }
}

// The serial cable is pulled as the settings go out: what went before is said, with the rest.
TEST_F(CtlOnSimulator, SettingsCutShortByAPulledSerialCableAreReported) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  // The pull goes from the simulator, once it has the first setting, through the cable's relay to
  // the port's event thread. On a busy machine that took as long as five or six of the program's
  // writes with their pause of 20 ms, and could take all eight: the settings would then all have
  // gone. A longer pause keeps the pull among them; it also comes after each query, within the
  // reply's time-out, so it stays well short of that.
  env_.session.openTiming.serialWritePause = 500ms;
  std::promise<void> firstSetting;
  std::atomic<bool> signalled{false};
  std::thread puller([this, wait = firstSetting.get_future()] {
    wait.wait();
    HangUpSerial();
  });
  machine_.SetCommandObserver([&](const std::string& command) {
    if (!IsQueryText(command) && !signalled.exchange(true)) firstSetting.set_value();
  });

  const Outcome outcome = Run({"set", connection, "force=100"});
  if (!signalled.exchange(true)) firstSetting.set_value();
  puller.join();
  machine_.SetCommandObserver(nullptr);

  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.err.rfind("kolt2ctl: The settings were only partly sent (", 0), 0u) << outcome;
  EXPECT_NE(outcome.err.find(" of 8 commands): the cutter at " + connection +
                             " is no longer connected. Connect again, then press Update.\n"),
            std::string::npos)
      << outcome;
  const std::vector<std::string> heard = TakeCommands();
  ASSERT_GT(heard.size(), kConnectQueries.size());
  EXPECT_LT(heard.size(), kConnectQueries.size() + 8);
}

}  // namespace
}  // namespace kolt2::test
