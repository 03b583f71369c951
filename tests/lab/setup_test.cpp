// The setup we ship (the 32-bit kolt2-setup-VERSION.exe) under wine32 in the lab guest, in a fresh
// 64-bit prefix: the journey itself is a Windows program of the 32-bit build
// (tests/lab/windows/setup_journey.cpp) that installs, checks, runs and uninstalls; this side
// serves the simulated cutter on the far end of the 16550 that the prefix maps as COM2, and
// checks that the installed window's Connect reached it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"
#include "tests/lab/lab_machine.h"
#include "tests/support/run_program.h"

namespace kolt2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

TEST(LabSetup32, InstallsRunsTheWindowOverCom2AndUninstallsCleanly) {
  const sim::MachineState state = lab::LabMachine("setup");
  sim::Machine machine(state);
  lab::DeviceSideServer server(machine, lab::Env("KOLT2_LAB_MACHINE_DEVICE"));

  const fs::path build = lab::Env("KOLT2_LAB_WINDOWS_BUILD");
  const fs::path setup = build / "packages" / ("kolt2-setup-" KOLT2_VERSION ".exe");
  ASSERT_TRUE(fs::exists(setup)) << setup;
  const test::Outcome journey = test::RunProgram(
      {"/bin/bash", lab::Env("KOLT2_LAB_WINE"), "run",
       build / "tests/lab/windows/kolt2_lab_setup_journey.exe"},
      "", {"KOLT2_LAB_SETUP=" + WindowsPath(setup), "KOLT2_LAB_MODEL=" + state.identity.model},
      std::chrono::minutes(4));
  EXPECT_EQ(journey.status, 0) << journey;

  // The installed window connected through COM2 and the 16550 to this cutter: a Connect's
  // queries, and nothing else, came over the cable.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (machine.CommandLog().size() < lab::ConnectQueries().size() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(machine.CommandLog(), lab::ConnectQueries());
}

}  // namespace
}  // namespace kolt2
