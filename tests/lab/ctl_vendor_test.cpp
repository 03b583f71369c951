// kolt2ctl.exe as users get it (the i686 build) under wine32 in the lab guest, reaching a cutter
// through a stand-in CUTUSB.DLL beside it: once through a library built __stdcall and once
// through one built __cdecl. Only a 32-bit process has two conventions to get wrong; calling a
// library in the other leaves the stack pointer off by the arguments after every call.
//
// Each test copies the program and the stand-in into a folder of its own, where the program looks
// for the maker's library. The stand-in's cutter lives in the program; it keeps its state in a
// file between runs and logs every command it receives (sim/os/cutusb_standin/standin.cpp).
// KOLT2_LAB_WINDOWS_BUILD is the 32-bit Windows build, KOLT2_LAB_WINE scripts/wine.sh and
// WINEPREFIX the scenario's fresh prefix, all set by the lab's runner.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "tests/lab/lab_environment.h"
#include "tests/lab/lab_machine.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_lines.h"

namespace kolt2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Outcome;

struct StandIn {
  const char* convention;
  const char* file;  // in the Windows build
};

const StandIn kStandIns[] = {{"Stdcall", "sim/os/cutusb_standin/CUTUSB.DLL"},
                             {"Cdecl", "sim/os/cutusb_standin/cdecl/CUTUSB.DLL"}};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The path a Windows program takes for a Linux one: wine's drive Z: is the root.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The stand-in's state file: one "key value" line each, as it reads and writes them.
std::string StateText(const sim::MachineState& s) {
  std::ostringstream text;
  text << "hard_clip " << s.hard_clip.x0 << ' ' << s.hard_clip.y0 << ' ' << s.hard_clip.x1 << ' '
       << s.hard_clip.y1 << "\nspeed " << s.settings.speed << "\nforce_grams "
       << s.settings.force_grams << "\noffset_um " << s.settings.offset_um << "\nquality "
       << s.settings.quality << "\nsmooth " << s.settings.smooth << "\nunroll " << s.settings.unroll
       << "\nmedia " << s.settings.media << "\nx_scale " << s.x_scale << "\ny_scale " << s.y_scale
       << "\nmark_x " << s.mark_x << "\nmark_y " << s.mark_y << "\nmodel " << s.identity.model
       << "\nversion " << s.identity.version << "\n";
  return text.str();
}

class LabCtlVendor : public ::testing::TestWithParam<StandIn> {
 protected:
  LabCtlVendor() : state_(lab::LabMachine(std::string("vendor ") + GetParam().convention)) {
    const fs::path build = lab::Env("KOLT2_LAB_WINDOWS_BUILD");
    fs::copy_file(build / "ctl/kolt2ctl.exe", Program());
    fs::copy_file(build / GetParam().file, folder_.Path() / "CUTUSB.DLL");
    std::ofstream(State(), std::ios::binary) << StateText(state_);
  }

  fs::path Program() const { return folder_.Path() / "kolt2ctl.exe"; }
  fs::path State() const { return folder_.Path() / "cutter.state"; }
  fs::path Log() const { return folder_.Path() / "calls.log"; }

  Outcome Kolt2ctl(std::vector<std::string> args, const std::string& fault = "none") {
    args.insert(args.begin(), {"/bin/bash", lab::Env("KOLT2_LAB_WINE"), "run", Program()});
    return test::RunProgram(
        std::move(args), "",
        {"KOLT2_CUTUSB_DEVICES=0", "KOLT2_CUTUSB_STATE=" + WindowsPath(State()),
         "KOLT2_CUTUSB_LOG=" + WindowsPath(Log()), "KOLT2_CUTUSB_FAULT=" + fault});
  }

  // The lines the stand-in logged since the last call.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> lines = Lines(Log());
    fs::remove(Log());
    return lines;
  }

  // The commands among them, as sim::Printable writes them.
  static std::vector<std::string> Commands(const std::vector<std::string>& log) {
    std::vector<std::string> commands;
    for (const std::string& line : log)
      if (line.starts_with("command ")) commands.push_back(line.substr(8));
    return commands;
  }

  std::map<std::string, std::string> SavedState() const {
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(State())) {
      const std::size_t blank = line.find(' ');
      values[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return values;
  }

  static std::vector<std::string> Printable(const std::vector<std::string>& commands) {
    std::vector<std::string> printable;
    for (const std::string& command : commands) printable.push_back(sim::Printable(command));
    return printable;
  }

  test::TempDir folder_;
  const sim::MachineState state_;
};

TEST_P(LabCtlVendor, ListOffersTheCutterOfTheLibraryBesideTheProgram) {
  const Outcome list = Kolt2ctl({"list"});
  ASSERT_EQ(list.status, 0) << list;
  EXPECT_TRUE(Has("\n" + list.out, "\nORV USB0\tvendor-usb\t\n")) << list;
  // The copy beside the program, and no other, answered.
  const std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "loaded " + WindowsPath(folder_.Path() / "CUTUSB.DLL"));
}

TEST_P(LabCtlVendor, StatusShowsTheMachineAndItsTraceHoldsTheExchange) {
  const Outcome status = Kolt2ctl({"status", "ORV USB", "--trace"});
  ASSERT_EQ(status.status, 0) << status;
  for (const std::string& line : lab::LabMachineStatusLines())
    EXPECT_TRUE(Has(status.out, line + "\n")) << line << "\n" << status;
  EXPECT_TRUE(Has(status.out, "model: " + state_.identity.model + "\n")) << status;

  const test::WireLines trace = test::ReadWireLines(status.err);
  EXPECT_TRUE(trace.malformed.empty() && trace.others.empty()) << status;
  EXPECT_EQ(trace.Written(), test::Escaped(lab::ConnectQueries())) << status;
  EXPECT_EQ(Commands(TakeLog()), Printable(lab::ConnectQueries()));
  for (const test::WireLine& line : trace.lines) EXPECT_EQ(line.transport, "ORV USB0");
}

TEST_P(LabCtlVendor, SetWritesTheSettingsAndStatusShowsThem) {
  const Outcome set = Kolt2ctl({"set", "ORV USB", "force=180", "offset=0.5", "quality=fine"});
  ASSERT_EQ(set.status, 0) << set;
  EXPECT_EQ(set.out,
            "force: 120 g -> 180 g\noffset: 0.275 mm -> 0.500 mm\nquality: Draft -> Fine\n");
  std::vector<std::string> expected = lab::ConnectQueries();
  // The others as read; a low-force model takes the force in grams.
  for (const char* command : {"\x1B.C1;16;5:", "\x1B.C1;17;1:", "\x1B.C1;18;0:", "\x1B.C1;19;0:",
                              "\x1B.C1;20;1:", "\x1B.C1;21;1:", "\x1B.C1;22;180:", "\x1B.C1;0;:"})
    expected.push_back(command);
  EXPECT_EQ(Commands(TakeLog()), Printable(expected));
  const std::map<std::string, std::string> saved = SavedState();
  EXPECT_EQ(saved.at("force_grams"), "180");
  EXPECT_EQ(saved.at("offset_um"), "500");
  EXPECT_EQ(saved.at("quality"), "1");

  const Outcome status = Kolt2ctl({"status", "ORV USB"});
  ASSERT_EQ(status.status, 0) << status;
  EXPECT_TRUE(Has(status.out, "\nforce: 180 g\noffset: 0.500 mm\nquality: Fine\n")) << status;
}

// The bound is the tool's own, from its first query (logged by the library as it takes it) to its
// end, however long wine took to start the program.
TEST_P(LabCtlVendor, SilentMachineEndsWithinThreeSeconds) {
  Outcome status;
  const auto asked = lab::TimeAfter(
      [&] {
        status = Kolt2ctl({"status", "ORV USB"}, std::string(sim::FaultName(sim::Fault::Silent)));
      },
      [&] { return !Commands(Lines(Log())).empty(); });
  ASSERT_TRUE(asked.has_value()) << "it never asked: " << status;
  EXPECT_LT(*asked, 3s);
  EXPECT_EQ(status.status, 1) << status;
  EXPECT_EQ(status.out, "");
  const std::vector<std::string> commands = Commands(TakeLog());
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), sim::Printable("OH;"));
}

std::string ConventionName(const ::testing::TestParamInfo<StandIn>& param) {
  return param.param.convention;
}

INSTANTIATE_TEST_SUITE_P(StandIns, LabCtlVendor, ::testing::ValuesIn(kStandIns), ConventionName);

}  // namespace
}  // namespace kolt2
