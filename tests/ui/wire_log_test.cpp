// The window's wire trace as a user turns it on, in a process of the window's own: off when
// nothing asks for it, and with QT_LOGGING_RULES="kolt2.wire.debug=true" every query and reply of
// a Connect on standard error, exactly as the cutter logged them; with KOLT2_WIRE_TRACE naming a
// file, the same lines in that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_lines.h"
#include "tests/ui/sim_window.h"

namespace kolt2::test {
namespace {

TEST(WindowWireLog, OffByDefaultAndOnWithTheLoggingRuleOrInAFile) {
  struct Row {
    std::string rules;  // QT_LOGGING_RULES; empty: not set
    bool toFile;        // KOLT2_WIRE_TRACE names a file
  };
  const TempDir temp;
  const std::filesystem::path file = temp.Path() / "wire.txt";
  for (const Row& row : {Row{"", false}, Row{"kolt2.wire.debug=true", false}, Row{"", true}}) {
    SCOPED_TRACE(row.rules + (row.toFile ? " to a file" : ""));
    std::filesystem::remove(file);
    sim::Machine machine(DistinctState("Marten 24 QV"));
    sim::PtyServer server(machine);
    // Neither the test's own environment nor a logging configuration file may decide.
    std::vector<std::string> environment = {"QT_LOGGING_CONF"};
    environment.push_back(row.rules.empty() ? "QT_LOGGING_RULES" : "QT_LOGGING_RULES=" + row.rules);
    environment.push_back(row.toFile ? "KOLT2_WIRE_TRACE=" + file.string() : "KOLT2_WIRE_TRACE");
    const Outcome outcome =
        RunProgram({KOLT2_WIRE_LOG_WINDOW, server.SlavePath()}, "", environment);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Marten 24 QV\n");
    const std::vector<std::string> replies = machine.ReplyLog();
    ASSERT_EQ(replies.size(), 5u);  // the four of the Connect and the mark offsets

    const WireLines onStandardError = ReadWireLines(outcome.err);
    EXPECT_EQ(onStandardError.malformed, std::vector<std::string>());
    EXPECT_EQ(std::filesystem::exists(file), row.toFile);
    const bool traced = row.toFile || !row.rules.empty();
    if (!traced) {
      EXPECT_TRUE(onStandardError.lines.empty()) << outcome.err;
      continue;
    }
    const WireLines trace = row.toFile ? ReadWireLines(ReadFile(file)) : onStandardError;
    if (row.toFile) {
      EXPECT_TRUE(onStandardError.lines.empty()) << outcome.err;
      EXPECT_EQ(trace.malformed, std::vector<std::string>());
      EXPECT_EQ(trace.others, std::vector<std::string>());
      std::filesystem::remove(file);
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

// A file that cannot be written is named in a message box (the window goes on without a trace).
TEST(WindowWireLog, AFileThatCannotBeWrittenIsSaidSo) {
  sim::Machine machine(DistinctState("Marten 24 QV"));
  sim::PtyServer server(machine);
  const Outcome outcome =
      RunProgram({KOLT2_WIRE_LOG_WINDOW, server.SlavePath()}, "",
                 {"QT_LOGGING_RULES", "KOLT2_WIRE_TRACE=/nonexistent/kolt2.txt"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("message: The wire trace cannot be written to /nonexistent/kolt2.txt"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
}  // namespace kolt2::test
