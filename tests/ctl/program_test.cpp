// The kolt2ctl program itself, run as a user runs it, against a simulated cutter over each
// transport a program reaches one on this system (os/program_cutter.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "sim/machine.h"
#include "tests/ctl/ctl_fixture.h"
#include "tests/ctl/os/program_cutter.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_lines.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

class Program : public ::testing::TestWithParam<Transport> {
 protected:
  Outcome Kolt2ctl(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), Kolt2ctlProgram());
    return RunProgram(std::move(args), input, cutter_.Environment());
  }

  ProgramCutter cutter_{GetParam(), DistinctState("Marten 24 QV")};
};

TEST_P(Program, StatusThenBackupToAPipeAndRestoreFromOne) {
  const std::string connection = cutter_.Connection();
  const Outcome status = Kolt2ctl({"status", connection});
  EXPECT_EQ(status.status, 0) << status;
  EXPECT_NE(status.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << status;
  EXPECT_NE(status.out.find("\nmarkYOffset: -0.3 mm\n"), std::string::npos) << status;

  const Outcome backup = Kolt2ctl({"backup", connection, "-"});
  ASSERT_EQ(backup.status, 0) << backup;
  const std::string document = JsonWith(backup.out, "/status/force", "180");
  const Outcome restore = Kolt2ctl({"restore", connection, "-", "--yes"}, document);
  EXPECT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out.rfind("force: 150 g -> 180 g\nread back:\n", 0), 0u) << restore;
  EXPECT_EQ(cutter_.ForceGrams(), 180);
  const std::vector<std::string> log = cutter_.Commands();
  EXPECT_NE(std::find(log.begin(), log.end(), sim::Printable("\x1B.C1;22;180:")), log.end());
}

// A file name in any language reaches the file as it was typed, there and back, and so does a
// value set on the command line.
TEST_P(Program, BackupToAFileOfAnyNameSetAndRestoreFromIt) {
  const TempDir folder;
  const std::u8string name = u8"Schneideplotter-\u00e9t\u00e9-\u65e5\u672c-\u0416.json";
  const std::filesystem::path path = folder.Path() / name;
  const std::u8string utf8 = path.u8string();
  const std::string file(utf8.begin(), utf8.end());
  const std::string connection = cutter_.Connection();

  const Outcome backup = Kolt2ctl({"backup", connection, file});
  ASSERT_EQ(backup.status, 0) << backup;
  ASSERT_TRUE(std::filesystem::exists(path)) << file;
  const Outcome set = Kolt2ctl({"set", connection, "force=90"});
  ASSERT_EQ(set.status, 0) << set;
  EXPECT_EQ(cutter_.ForceGrams(), 90);

  const Outcome restore = Kolt2ctl({"restore", connection, file, "--yes"});
  EXPECT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out.rfind("force: 90 g -> 150 g\n", 0), 0u) << restore;
  EXPECT_EQ(cutter_.ForceGrams(), 150);

  const std::string missing = file + ".missing";
  const Outcome unread = Kolt2ctl({"restore", connection, missing, "--yes"});
  EXPECT_EQ(unread.status, 2) << unread;
  EXPECT_EQ(unread.err.rfind("kolt2ctl: cannot read " + missing + ": ", 0), 0u) << unread;
}

// A silent cutter costs the program its one reply time-out over what a cutter that answers costs.
// The program's start-up is part of both, and what it costs depends on how busy the machine is.
TEST_P(Program, SilentMachineCostsOneReplyTimeOut) {
  auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Kolt2ctl({"status", cutter_.Connection(), "--json"});
    return std::pair(outcome, std::chrono::steady_clock::now() - start);
  };
  const auto [answered, answeredTook] = timed();
  ASSERT_EQ(answered.status, 0) << answered;
  cutter_.SetFault(sim::Fault::Silent);
  const auto [outcome, took] = timed();
  EXPECT_LT(took, answeredTook + ExchangeTiming{}.replyTimeout + 1s);
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kolt2ctl: " + std::string(NoReplyError().what()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Transports, Program, ::testing::ValuesIn(ProgramTransports()),
                         TransportTestName);

// The trace goes to standard error as the lines come, beside the values on standard output.
class ProgramOnSerial : public Program {};

TEST_P(ProgramOnSerial, TraceOnStandardErrorHoldsTheConnectsQueriesAndReplies) {
  const Outcome outcome = Kolt2ctl({"status", "--trace", cutter_.Connection()});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_NE(outcome.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << outcome;
  const WireLines trace = ReadWireLines(outcome.err);
  const sim::Machine* machine = cutter_.Machine();
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(trace.Written(), Escaped(machine->CommandLog()));
  EXPECT_EQ(trace.Received(), Escaped(machine->ReplyLog()));
  EXPECT_EQ(trace.Received().size(), 5u);
  EXPECT_TRUE(trace.malformed.empty() && trace.others.empty()) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Serial, ProgramOnSerial, ::testing::Values(Transport::Serial),
                         TransportTestName);

TEST(ProgramAlone, UsageErrorAndVersion) {
  const Outcome usage = RunProgram({Kolt2ctlProgram(), "status"});
  EXPECT_EQ(usage.status, 2) << usage;
  EXPECT_EQ(usage.out, "");
  const Outcome version = RunProgram({Kolt2ctlProgram(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kolt2ctl ") + KOLT2_VERSION + "\n");
}

}  // namespace
}  // namespace kolt2::test
