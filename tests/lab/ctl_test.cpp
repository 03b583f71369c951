// kolt2ctl itself, run as a user runs it, over one real transport of the lab guest with the
// simulated cutter on its device side: every command, each checked against what the cutter
// received and holds afterwards, and the wire trace against what it logged.
//
// The transport comes from KOLT2_LAB_TRANSPORT; CONNECTION is KOLT2_LAB_TOOL_DEVICE
// ("/dev/ttyS1", "/dev/usb/lp0", "ORV USB0", "COM2"). The scenario list runs this program once per
// transport. KOLT2_LAB_CTL, when set, is the program to run in place of the Linux kolt2ctl: a
// script that runs the Windows kolt2ctl.exe under wine, on the same 16550.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"
#include "tests/lab/lab_machine.h"
#include "tests/support/run_program.h"
#include "tests/support/wire_lines.h"
#include "tuning/scaling.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using test::Outcome;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using lab::LabMachine;
const std::vector<std::string>& kReadQueries = lab::ConnectQueries();

class LabCtl : public ::testing::Test {
 protected:
  LabCtl()
      : transport_(lab::Env("KOLT2_LAB_TRANSPORT")),
        connection_(lab::Env("KOLT2_LAB_TOOL_DEVICE")),
        state_(LabMachine(transport_)),
        machine_(state_),
        server_(machine_, lab::Env("KOLT2_LAB_MACHINE_DEVICE")) {}

  Outcome Kolt2ctl(std::vector<std::string> args) {
    const char* other = std::getenv("KOLT2_LAB_CTL");
    args.insert(args.begin(), other != nullptr && *other != '\0' ? other : KOLT2CTL_PROGRAM);
    return test::RunProgram(std::move(args));
  }

  // The machine's commands since the last call, once at least atLeast have come: the device side
  // takes the bytes on its own time.
  std::vector<std::string> TakeCommands(std::size_t atLeast = 0) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (machine_.CommandLog().size() < atLeast && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    std::vector<std::string> log = machine_.CommandLog();
    machine_.ClearHistory();
    return log;
  }

  // What the machine received after the reads of a command, as one text (it logs each command and
  // HP-GL instruction apart), once it is at least `length` long; the reads must have been exactly
  // those of a Connect.
  std::string TakeWrittenAfterReads(std::size_t length) {
    const auto written = [this] {
      const std::vector<std::string> log = machine_.CommandLog();
      std::string text;
      for (std::size_t i = kReadQueries.size(); i < log.size(); ++i) text += log[i];
      return text;
    };
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (written().size() < length && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    const std::string text = written();
    std::vector<std::string> reads = TakeCommands();
    reads.resize(std::min(reads.size(), kReadQueries.size()));
    EXPECT_EQ(reads, kReadQueries);
    return text;
  }

  const std::string transport_;
  const std::string connection_;
  const sim::MachineState state_;
  sim::Machine machine_;
  lab::DeviceSideServer server_;
};

TEST_F(LabCtl, ListOffersTheConnection) {
  const Outcome list = Kolt2ctl({"list"});
  ASSERT_EQ(list.status, 0) << list;
  // A direct USB device is listed with the model its probe reported.
  const std::string expected = transport_ == "direct-usb"
                                   ? connection_ + "\tdirect-usb\t" + state_.identity.model
                               : transport_ == "vendor-usb" ? connection_ + "\tvendor-usb\t"
                                                            : connection_ + "\tserial\t";
  EXPECT_TRUE(Has("\n" + list.out, "\n" + expected + "\n")) << list;
}

TEST_F(LabCtl, StatusShowsTheMachineAndItsTraceHoldsTheExchange) {
  const Outcome status = Kolt2ctl({"status", connection_, "--trace"});
  ASSERT_EQ(status.status, 0) << status;
  for (const std::string& line : lab::LabMachineStatusLines())
    EXPECT_TRUE(Has(status.out, line + "\n")) << line << "\n" << status;
  EXPECT_TRUE(Has(status.out, "model: " + state_.identity.model + "\n")) << status;

  const test::WireLines trace = test::ReadWireLines(status.err);
  EXPECT_TRUE(trace.malformed.empty() && trace.others.empty()) << status;
  EXPECT_EQ(trace.Received(), test::Escaped(machine_.ReplyLog()));
  EXPECT_EQ(trace.Written(), test::Escaped(TakeCommands()));
  EXPECT_EQ(trace.Written(), test::Escaped(kReadQueries));
  // The trace names the device opened: what a Windows port name stands for.
  const std::string device = transport_.starts_with("wine") && connection_.rfind("\\\\.\\", 0) != 0
                                 ? "\\\\.\\" + connection_
                                 : connection_;
  for (const test::WireLine& line : trace.lines) EXPECT_EQ(line.transport, device);
}

TEST_F(LabCtl, SetWritesTheSettingsAndStatusShowsThem) {
  const Outcome set = Kolt2ctl({"set", connection_, "force=180", "offset=0.5", "quality=fine"});
  ASSERT_EQ(set.status, 0) << set;
  EXPECT_EQ(set.out,
            "force: 120 g -> 180 g\noffset: 0.275 mm -> 0.500 mm\nquality: Draft -> Fine\n");
  std::vector<std::string> expected = kReadQueries;
  // The others as read; a low-force model takes the force in grams.
  for (const char* command : {"\x1B.C1;16;5:", "\x1B.C1;17;1:", "\x1B.C1;18;0:", "\x1B.C1;19;0:",
                              "\x1B.C1;20;1:", "\x1B.C1;21;1:", "\x1B.C1;22;180:", "\x1B.C1;0;:"})
    expected.push_back(command);
  EXPECT_EQ(TakeCommands(expected.size()), expected);
  const sim::Settings now = machine_.State().settings;
  EXPECT_EQ(now.force_grams, 180);
  EXPECT_EQ(now.offset_um, 500);
  EXPECT_EQ(now.quality, 1);

  const Outcome status = Kolt2ctl({"status", connection_});
  ASSERT_EQ(status.status, 0) << status;
  EXPECT_TRUE(Has(status.out, "\nforce: 180 g\noffset: 0.500 mm\nquality: Fine\n")) << status;
}

TEST_F(LabCtl, TestSquareThenCalibrateFromTheFactorsRead) {
  const Outcome square = Kolt2ctl({"test-square", connection_, "--size", "50,40"});
  ASSERT_EQ(square.status, 0) << square;
  EXPECT_EQ(TakeWrittenAfterReads(TestSquareText("50", "40").size()), TestSquareText("50", "40"));

  const Outcome calibrate = Kolt2ctl({"calibrate", connection_, "--measured", "101,99"});
  ASSERT_EQ(calibrate.status, 0) << calibrate;
  EXPECT_EQ(calibrate.out, "xScale: 9987 -> 10086\nyScale: 10012 -> 9911\n");
  const std::string text = CalibrationText({100, 100, 101, 99}, 9987, 10012);
  EXPECT_EQ(TakeWrittenAfterReads(text.size()), text);
  EXPECT_EQ(machine_.State().x_scale, 10086);
  EXPECT_EQ(machine_.State().y_scale, 9911);
}

TEST_F(LabCtl, MarkOffsetIsWrittenAndReadBack) {
  const Outcome adjust = Kolt2ctl({"mark-offset", connection_, "--adjust", "0.05,-0.025"});
  ASSERT_EQ(adjust.status, 0) << adjust;
  EXPECT_EQ(adjust.out, "markXOffset: 1 mm -> 1.05 mm\nmarkYOffset: -0.3 mm -> -0.325 mm\n");
  std::vector<std::string> expected = kReadQueries;
  expected.push_back("\x1B.D6;42;-13:");
  expected.push_back("\x1B.C1;0;:");
  expected.insert(expected.end(), kReadQueries.begin(), kReadQueries.end());
  EXPECT_EQ(TakeCommands(expected.size()), expected);
  EXPECT_EQ(machine_.State().mark_x, 42);
  EXPECT_EQ(machine_.State().mark_y, -13);
}

// A copy of the tuning before a factory reset, put back afterwards: restore shows the changes and
// writes nothing until --yes, then the cutter holds what it held before.
TEST_F(LabCtl, BackupResetRestoreGivesTheTuningBack) {
  const Outcome before = Kolt2ctl({"status", connection_});
  ASSERT_EQ(before.status, 0) << before;
  const std::string file = "/tmp/kolt2ctl-lab-backup.json";
  const Outcome backup = Kolt2ctl({"backup", connection_, file});
  ASSERT_EQ(backup.status, 0) << backup;

  sim::MachineState reset;
  reset.settings.speed = sim::kHeavyMediaSpeed;
  reset.identity = state_.identity;
  reset.hard_clip = state_.hard_clip;
  machine_.SetState(reset);
  TakeCommands();

  const Outcome shown = Kolt2ctl({"restore", connection_, file});
  ASSERT_EQ(shown.status, 0) << shown;
  EXPECT_TRUE(Has(shown.out, "force: 100 g -> 120 g\n")) << shown;
  EXPECT_TRUE(Has(shown.out, "markXOffset: 0 mm -> 1 mm\n")) << shown;
  EXPECT_EQ(TakeCommands(), kReadQueries) << "restore without --yes wrote";
  EXPECT_EQ(machine_.State(), reset);

  const Outcome restore = Kolt2ctl({"restore", connection_, file, "--yes"});
  ASSERT_EQ(restore.status, 0) << restore;
  const Outcome after = Kolt2ctl({"status", connection_});
  ASSERT_EQ(after.status, 0) << after;
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(machine_.State(), state_);
  std::remove(file.c_str());
}

// The bound is the tool's own, from its first query to its end: a program started through a
// launcher (wine takes seconds to start one in the emulated guest, more or less as the host is
// loaded) is timed from the moment its first byte reaches the cutter.
TEST_F(LabCtl, SilentMachineEndsWithinThreeSeconds) {
  server_.SetFault(sim::Fault::Silent);
  Outcome status;
  const auto asked = lab::TimeAfter(
      [&] {
        status = Kolt2ctl({"status", connection_});
      },
      [&] { return server_.BytesReceived() > 0; });
  ASSERT_TRUE(asked.has_value()) << "it never asked: " << status;
  EXPECT_LT(*asked, 3s);
  EXPECT_EQ(status.status, 1) << status;
  EXPECT_EQ(status.out, "");
}

}  // namespace
}  // namespace kolt2
