#include "exchange/wire_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kolt2 {
namespace {

using namespace std::string_literals;

TEST(WireTraceTest, ControlBytesAreEscapedAndTheRestIsKept) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\x1B.R4:\r\n", "\\x1B.R4:\\r\\n"},
      {"0,0,12345,67890\r", "0,0,12345,67890\\r"},
      {"a\\b", "a\\\\b"},
      {"\0\x01\x1F "s, "\\x00\\x01\\x1F "},
      {"~\x7F\x80\xFF", "~\\x7F\\x80\\xFF"},
      {"M\xC3\xA4rten", "M\\xC3\\xA4rten"},  // UTF-8 is bytes too: the trace shows what travelled
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeWireBytes(c.bytes), c.text) << c.text;
}

// The line both programs show for an event: time, connection, direction, the bytes in quotes,
// and for a write that did not go whole what became of it.
TEST(WireTraceTest, EventLines) {
  using std::chrono::microseconds;
  const auto at = [](std::int64_t us) {
    return std::chrono::steady_clock::time_point(microseconds(us));
  };
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {WireTraceLine(WireWrite{
           at(8123004512), "/dev/ttyS1", "\x1B.R4:", {WriteStatus::Written, 5, WriteError::None}}),
       R"(8123.004512 /dev/ttyS1 > "\x1B.R4:")"},
      {WireTraceLine(
           WireWrite{at(7), "ORV USB0", "OH;", {WriteStatus::Written, 3, WriteError::None}}),
       R"(0.000007 ORV USB0 > "OH;")"},
      {WireTraceLine(WireWrite{at(2'000'000),
                               "/dev/usb/lp0",
                               "\x1B.C1;0;:",
                               {WriteStatus::Short, 3, WriteError::TimedOut}}),
       R"(2.000000 /dev/usb/lp0 > "\x1B.C1;0;:" (cut short after 3 of 8 bytes: the device took )"
       R"(nothing more in time))"},
      {WireTraceLine(
           WireWrite{at(1), "/dev/usb/lp0", "OH;", {WriteStatus::Failed, 0, WriteError::Gone}}),
       R"(0.000001 /dev/usb/lp0 > "OH;" (failed: the device is gone))"},
      {WireTraceLine(
           WireWrite{at(1), "/dev/ttyUSB0", "OH;", {WriteStatus::Failed, 0, WriteError::Io}}),
       R"(0.000001 /dev/ttyUSB0 > "OH;" (failed: input/output error))"},
      {WireTraceLine(WireWrite{at(1), "", "OH;", WriteResult::NoConnection()}),
       R"(0.000001 - > "OH;" (not written: no connection))"},
      // What the machine sent, however odd, stays on one line and inside its quotes.
      {WireTraceLine(WireReply{at(4711'000'001), "/dev/ttyS1", "A\"B\r\nC\0"s}),
       R"(4711.000001 /dev/ttyS1 < "A"B\r\nC\x00")"},
      {WireTraceLine(WireReply{at(4711'000'001), "/dev/ttyS1", ""}),
       R"(4711.000001 /dev/ttyS1 < "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

}  // namespace
}  // namespace kolt2
