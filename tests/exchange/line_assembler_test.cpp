/*
 * Feeds byte strings to a LineAssembler and checks the lines that come out at each carriage
 * return. Four of the tests go through FeedAll, which alternates Feed and NextLine until the input
 * and the waiting bytes are used up; the last calls Feed directly to see the receive area fill.
 * Unfinished bytes carry over between calls, so each test has its own assembler.
 */
#include "exchange/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolt2 {
namespace {

using namespace std::string_literals;

std::vector<std::string> FeedAll(LineAssembler& a, const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size() || a.HasWaitingBytes()) {
    // Feed may take fewer bytes than offered, so the offset advances by its return value and
    // finished lines are drained before the next call.
    at += a.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at);
    while (auto line = a.NextLine()) lines.push_back(*line);
    if (at >= bytes.size() && !a.HasWaitingBytes()) break;
  }
  return lines;
}

TEST(LineAssemblerTest, JoinsPiecesAndKeepsWhatFollowsALineForTheNext) {
  LineAssembler a;
  EXPECT_TRUE(FeedAll(a, "0,0,123").empty());
  EXPECT_EQ(a.Fill(), 7u);
  EXPECT_EQ(FeedAll(a, "45,678\r\n0,1"), (std::vector<std::string>{"0,0,12345,678"}));
  // The line feed after the carriage return begins the next line.
  EXPECT_EQ(a.TakePartial(), "\n0,1");
}

TEST(LineAssemblerTest, ZeroBytesStayInTheLine) {
  LineAssembler a;
  EXPECT_EQ(FeedAll(a, "ab\0cd\r"s), (std::vector<std::string>{"ab\0cd"s}));
}

TEST(LineAssemblerTest, OverlongLineIsCutAndItsTailDropped) {
  LineAssembler a;
  // Longer than the receive area, so the line spans several Feed calls and the dropping must last
  // until its carriage return.
  const std::string longLine(5000, 'A');
  const auto lines = FeedAll(a, longLine + "\rnext\r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(LineAssembler::kMaxLine, 'A'));
  EXPECT_EQ(lines[1], "next");
}

TEST(LineAssemblerTest, LineOfExactlyTheLimitThenItsCarriageReturn) {
  LineAssembler a;
  std::string input(LineAssembler::kMaxLine, 'B');
  input += "\rC\r";
  const auto lines = FeedAll(a, input);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(LineAssembler::kMaxLine, 'B'), "C"}));
}

TEST(LineAssemblerTest, FeedNeverTakesMoreThanTheReceiveArea) {
  LineAssembler a;
  const std::string flood(3000, 'x');
  EXPECT_EQ(a.Feed(reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size()),
            LineAssembler::kAreaSize);
  EXPECT_EQ(a.Room(), 0u);
  EXPECT_EQ(a.Feed(reinterpret_cast<const std::uint8_t*>(flood.data()), 1), 0u);
  a.Reset();
  EXPECT_EQ(a.Room(), LineAssembler::kAreaSize);
  EXPECT_EQ(a.Fill(), 0u);
}

}  // namespace
}  // namespace kolt2
