// Reads the wire trace back from what a program wrote (kolt2ctl --trace, the window's logging
// category kolt2.wire), for tests that compare it with what the cutter simulator logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolt2::test {

struct WireLine {
  std::int64_t microseconds = 0;  // the time stamp
  std::string transport;
  char direction = '?';  // '>' written, '<' received
  std::string bytes;     // as the line shows them: escaped
  std::string result;    // what follows the bytes of a write that did not go whole ("" if none)
};

struct WireLines {
  std::vector<WireLine> lines;
  // Lines that start with the trace's prefix but are not trace lines, and lines of anything else
  // (the test sees both: a trace must not mangle or swallow the program's own messages).
  std::vector<std::string> malformed;
  std::vector<std::string> others;

  // The bytes of the writes, or of the replies, in order.
  std::vector<std::string> Written() const;
  std::vector<std::string> Received() const;
};

// Splits text into lines; each line that starts with "kolt2.wire: " is read as a trace line.
WireLines ReadWireLines(const std::string& text);

// Each entry escaped as the trace shows bytes (EscapeWireBytes).
std::vector<std::string> Escaped(const std::vector<std::string>& raw);

}  // namespace kolt2::test
