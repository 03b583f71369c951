// The window's wire trace in a file: the lines kolt2ctl --trace writes, whole lines from both
// threads, passed on to the next trace, and a file that cannot be written refused with its name.
#include "window/wire_trace_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kolt2::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each event is turned into its text on arrival, so the list compares directly with WireTraceLine
// of the same events and needs nothing from them afterwards.
class Recording final : public WireTrace {
 public:
  void Wrote(const WireWrite& write) override { lines.push_back(WireTraceLine(write)); }
  void Received(const WireReply& reply) override { lines.push_back(WireTraceLine(reply)); }
  std::vector<std::string> lines;
};

class WireTraceFileTest : public ::testing::Test {
 protected:
  TempDir temp_;
  // Initialised from temp_, so temp_ has to stay declared above it.
  const fs::path& folder_ = temp_.Path();
};

TEST_F(WireTraceFileTest, WritesEachEventAsKolt2ctlDoesAndPassesItOn) {
  const fs::path path = folder_ / u8"trace \u00E4.txt";
  { std::ofstream(path) << "an older trace\n"; }
  const auto at = std::chrono::steady_clock::time_point(std::chrono::microseconds(8123004512));
  const WireWrite write{at, "COM3", "\x1B.R4:", {WriteStatus::Written, 5, WriteError::None}};
  const WireWrite lost{at, "COM3", "OH;", {WriteStatus::Failed, 0, WriteError::Gone}};
  // The s suffix keeps the embedded zero byte: all 17 bytes reach the event, where a plain C
  // string would stop after 15.
  const std::string line = "0,KOLT,Marten \xFC\0;"s;
  const WireReply reply{at, "COM3", line};
  Recording next;
  {
    window::WireTraceFile trace(path, &next);
    trace.Wrote(write);
    // Flushed at once: a window that dies leaves its trace up to here.
    EXPECT_EQ(ReadFile(path), "kolt2.wire: " + WireTraceLine(write) + "\n");
    trace.Received(reply);
    trace.Wrote(lost);
  }
  // Read once the inner scope has destroyed the trace, so this is the finished file.
  EXPECT_EQ(ReadFile(path), "kolt2.wire: " + WireTraceLine(write) +
                                "\nkolt2.wire: " + WireTraceLine(reply) +
                                "\nkolt2.wire: " + WireTraceLine(lost) + "\n");
  // The next trace gets the bare events in the same order; the "kolt2.wire: " prefix belongs to
  // the file alone.
  EXPECT_EQ(next.lines, (std::vector<std::string>{WireTraceLine(write), WireTraceLine(reply),
                                                  WireTraceLine(lost)}));
}

TEST_F(WireTraceFileTest, LinesFromTheWindowAndTheReaderThreadNeverInterleave) {
  const fs::path path = folder_ / "trace.txt";
  const std::string bytes(200, 'x');
  const auto at = std::chrono::steady_clock::now();
  // One fixed time and payload for all events leaves just two valid line texts, so any mixture of
  // two lines matches neither.
  const WireWrite write{at, "/dev/ttyS1", bytes, {WriteStatus::Written, 200, WriteError::None}};
  const WireReply reply{at, "/dev/ttyS1", bytes};
  constexpr int kEach = 2000;
  {
    window::WireTraceFile trace(path);
    std::thread reader([&] {
      for (int i = 0; i < kEach; ++i) trace.Received(reply);
    });
    for (int i = 0; i < kEach; ++i) trace.Wrote(write);
    // Joined inside the scope: the thread uses trace, and destroying a thread still joinable ends
    // the program.
    reader.join();
  }
  std::istringstream text(ReadFile(path));
  int writes = 0;
  int replies = 0;
  for (std::string line; std::getline(text, line);) {
    if (line == "kolt2.wire: " + WireTraceLine(write)) {
      ++writes;
    } else if (line == "kolt2.wire: " + WireTraceLine(reply)) {
      ++replies;
    } else {
      ADD_FAILURE() << "mangled line: " << line;
    }
  }
  // The counts catch lines that were lost whole, which the comparison in the loop would not
  // notice.
  EXPECT_EQ(writes, kEach);
  EXPECT_EQ(replies, kEach);
}

TEST_F(WireTraceFileTest, AFileThatCannotBeWrittenIsRefusedWithItsName) {
  // Opening a file for writing does not create its missing parent folder, so this path fails
  // without depending on permissions.
  const fs::path path = folder_ / "no such folder" / "trace.txt";
  try {
    window::WireTraceFile trace(path);
    ADD_FAILURE() << "opened " << path;
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("no such folder"), std::string::npos) << text;
    EXPECT_NE(text.find("KOLT2_WIRE_TRACE"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kolt2::test
