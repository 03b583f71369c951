#include "exchange/wire_trace.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kolt2
