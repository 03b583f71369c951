// The window's wire trace as a user turns it on, in a process of the window's own: off when
// nothing asks for it, and with QT_LOGGING_RULES="kolt2.wire.debug=true" every query and reply of
// a Connect on standard error, exactly as the cutter logged them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "tests/support/run_program.h"
#include "tests/support/wire_lines.h"
#include "tests/ui/sim_window.h"

namespace kolt2::test {
namespace {

TEST(WindowWireLog, OffByDefaultAndOnWithTheLoggingRule) {
  struct Row {
    std::string rules;  // QT_LOGGING_RULES; empty: not set
    bool traced;
  };
  for (const Row& row : {Row{"", false}, Row{"kolt2.wire.debug=true", true}}) {
    SCOPED_TRACE(row.rules);
    sim::Machine machine(DistinctState("Marten 24 QV"));
    sim::PtyServer server(machine);
    // Neither the test's own environment nor a logging configuration file may decide.
    std::vector<std::string> environment = {"QT_LOGGING_CONF"};
    environment.push_back(row.rules.empty() ? "QT_LOGGING_RULES" : "QT_LOGGING_RULES=" + row.rules);
    const Outcome outcome =
        RunProgram({KOLT2_WIRE_LOG_WINDOW, server.SlavePath()}, "", environment);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Marten 24 QV\n");
    const std::vector<std::string> replies = machine.ReplyLog();
    ASSERT_EQ(replies.size(), 5u);  // the four of the Connect and the mark offsets

    const WireLines trace = ReadWireLines(outcome.err);
    EXPECT_EQ(trace.malformed, std::vector<std::string>());
    if (!row.traced) {
      EXPECT_TRUE(trace.lines.empty()) << outcome.err;
      continue;
    }
    EXPECT_EQ(trace.Written(), Escaped(machine.CommandLog()));
    EXPECT_EQ(trace.Received(), Escaped(replies));
    for (std::size_t i = 0; i < trace.lines.size(); ++i) {
      EXPECT_EQ(trace.lines[i].transport, server.SlavePath());
      if (i > 0) {
        EXPECT_LE(trace.lines[i - 1].microseconds, trace.lines[i].microseconds);
      }
    }
  }
}

}  // namespace
}  // namespace kolt2::test
