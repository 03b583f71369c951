// The kolt2ctl program itself, run as a user runs it, against the simulator on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "tests/ctl/ctl_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/wire_lines.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

Outcome Kolt2ctl(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), KOLT2CTL_PROGRAM);
  return RunProgram(std::move(args), input);
}

class Program : public ::testing::Test {
 protected:
  sim::Machine machine_{DistinctState("Marten 24 QV")};
  sim::PtyServer server_{machine_};
};

TEST_F(Program, StatusThenBackupToAPipeAndRestoreFromOne) {
  const Outcome status = Kolt2ctl({"status", server_.SlavePath()});
  EXPECT_EQ(status.status, 0) << status;
  EXPECT_NE(status.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << status;
  EXPECT_NE(status.out.find("\nmarkYOffset: -0.3 mm\n"), std::string::npos) << status;

  const Outcome backup = Kolt2ctl({"backup", server_.SlavePath(), "-"});
  ASSERT_EQ(backup.status, 0) << backup;
  const std::string document = JsonWith(backup.out, "/status/force", "180");
  machine_.ClearHistory();
  const Outcome restore = Kolt2ctl({"restore", server_.SlavePath(), "-", "--yes"}, document);
  EXPECT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out.rfind("force: 150 g -> 180 g\nread back:\n", 0), 0u) << restore;
  EXPECT_EQ(machine_.State().settings.force_grams, 180);
  const std::vector<std::string> log = machine_.CommandLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "\x1B.C1;22;180:"), log.end());
}

// The trace goes to standard error as the lines come, beside the values on standard output.
TEST_F(Program, TraceOnStandardErrorHoldsTheConnectsQueriesAndReplies) {
  const Outcome outcome = Kolt2ctl({"status", "--trace", server_.SlavePath()});
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_NE(outcome.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << outcome;
  const WireLines trace = ReadWireLines(outcome.err);
  EXPECT_EQ(trace.Written(), Escaped(machine_.CommandLog()));
  EXPECT_EQ(trace.Received(), Escaped(machine_.ReplyLog()));
  EXPECT_EQ(trace.Received().size(), 5u);
  EXPECT_TRUE(trace.malformed.empty() && trace.others.empty()) << outcome;
}

TEST_F(Program, SilentMachineEndsWithinThreeSeconds) {
  server_.SetFault(sim::Fault::Silent);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Kolt2ctl({"status", server_.SlavePath(), "--json"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kolt2ctl: " + std::string(NoReplyError().what()) + "\n");
}

TEST_F(Program, UsageErrorAndVersion) {
  const Outcome usage = Kolt2ctl({"status"});
  EXPECT_EQ(usage.status, 2) << usage;
  EXPECT_EQ(usage.out, "");
  const Outcome version = Kolt2ctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kolt2ctl ") + KOLT2_VERSION + "\n");
}

// A headless box has no Qt: the program must not need it.
TEST(ProgramLinks, NoQtLibrary) {
  const Outcome ldd = RunProgram({"/usr/bin/ldd", KOLT2CTL_PROGRAM});
  ASSERT_EQ(ldd.status, 0) << ldd;
  EXPECT_NE(ldd.out.find("libusb-1.0"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

}  // namespace
}  // namespace kolt2::test
