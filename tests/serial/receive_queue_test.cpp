/*
 * Checks how the receive queue decodes incoming bytes under different rules and how its bounded
 * ring behaves. Push filters the bytes, queues what remains and returns event and error bits; Pop
 * takes bytes out in order. The table cases cover decoding, and the two tests at the end cover
 * overflow and resizing.
 */
#include "serial/os/receive_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/os/comm_port.h"

namespace kolt2::serial_os {
namespace {

// Empties the queue; the string is cut to the count Pop returned, so a short Pop shows up in
// comparisons.
std::string Drain(ReceiveQueue& queue) {
  std::string out(queue.size(), '\0');
  out.resize(queue.Pop(out.data(), out.size()));
  return out;
}

ReceiveResult PushText(ReceiveQueue& queue, const std::string& bytes, const ReceiveRules& rules) {
  return queue.Push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), rules);
}

struct MarkCase {
  // Becomes the test's name suffix, so it must be unique and hold only characters gtest accepts.
  const char* name;
  // Input with NUL bytes needs an explicit length, or the string would end at the first one.
  std::string input;
  ReceiveRules rules;
  std::string queued;
  std::uint32_t events;
  std::uint32_t errors;
};

ReceiveRules Marked() {
  ReceiveRules rules;
  rules.marked_input = true;
  rules.event_char = '\r';
  return rules;
}

ReceiveRules MarkedReplacing() {
  ReceiveRules rules = Marked();
  rules.replace_errors = true;
  rules.error_char = '?';
  return rules;
}

ReceiveRules NullStripping() {
  ReceiveRules rules;
  rules.strip_null = true;
  rules.event_char = '\r';
  return rules;
}

class ReceiveQueueMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ReceiveQueueMarkTest, QueuesAndReports) {
  const MarkCase& c = GetParam();
  // Every split of the input into two pushes must give the same result as one push.
  for (std::size_t split = 0; split <= c.input.size(); ++split) {
    SCOPED_TRACE(split);
    // A new queue for each split keeps a half-read mark from leaking into the next round.
    ReceiveQueue queue(64);
    ReceiveResult first = PushText(queue, c.input.substr(0, split), c.rules);
    const ReceiveResult second = PushText(queue, c.input.substr(split), c.rules);
    EXPECT_EQ(Drain(queue), c.queued);
    // Either push may report the event. Splitting the Break case after two bytes leaves FF at the
    // end of the first push, and the break completes in the second.
    EXPECT_EQ(first.events | second.events, c.events);
    EXPECT_EQ(first.errors | second.errors, c.errors);
  }
}

// In marked input FF FF stands for one FF, FF 00 00 for a break that queues nothing, and FF 00 z
// for a z received with an error. Stripped NULs alone raise no kEvRxChar.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveQueueMarkTest,
    ::testing::Values(
        MarkCase{"PlainBytesKeepCrAndNul", std::string("a\r\n\0b", 5), Marked(),
                 std::string("a\r\n\0b", 5), kEvRxChar | kEvRxFlag, 0},
        MarkCase{"EscapedFF", "x\xFF\xFFy", Marked(), "x\xFFy", kEvRxChar, 0},
        MarkCase{"Break", std::string("a\xFF\0\0b", 5), Marked(), "ab", kEvRxChar | kEvBreak,
                 kCeBreak},
        MarkCase{"ErrorByteKeptWithoutErrorChar", std::string("\xFF\0z", 3), Marked(), "z",
                 kEvRxChar | kEvErr, kCeRxParity},
        MarkCase{"ErrorByteReplaced", std::string("\xFF\0z", 3), MarkedReplacing(), "?",
                 kEvRxChar | kEvErr, kCeRxParity},
        MarkCase{"UnmarkedFFIsData", "\xFF\xFF", ReceiveRules{}, "\xFF\xFF", kEvRxChar, 0},
        MarkCase{"NullsStripped", std::string("\0a\0\r", 4), NullStripping(), "a\r",
                 kEvRxChar | kEvRxFlag, 0},
        MarkCase{"OnlyNullsStripped", std::string("\0\0", 2), NullStripping(), "", 0, 0}),
    [](const ::testing::TestParamInfo<MarkCase>& case_info) { return case_info.param.name; });

TEST(ReceiveQueueTest, KeepsOrderAcrossWrapAroundAndReportsOverflow) {
  ReceiveQueue queue(4);
  const ReceiveRules rules;
  PushText(queue, "abc", rules);
  char two[2];
  ASSERT_EQ(queue.Pop(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "ab");
  // "c" sits at the end of the ring; "def" wraps; "g" does not fit any more.
  const ReceiveResult result = PushText(queue, "defg", rules);
  // Three bytes are free, so d, e and f are kept and only the newest byte is dropped.
  EXPECT_EQ(result.errors, kCeRxOver);
  EXPECT_EQ(queue.free(), 0u);
  EXPECT_EQ(Drain(queue), "cdef");
}

TEST(ReceiveQueueTest, ResizeKeepsQueuedBytes) {
  ReceiveQueue queue(8);
  PushText(queue, "abcdef", ReceiveRules{});
  char one;
  // Leaves five bytes that no longer start where the first was stored, so resizing must follow the
  // read position.
  queue.Pop(&one, 1);
  queue.Resize(2);  // smaller than what is queued: nothing is lost
  EXPECT_EQ(queue.capacity(), 5u);
  // Without this growth the queue would be full at five bytes and "gh" would not fit.
  queue.Resize(16);
  PushText(queue, "gh", ReceiveRules{});
  EXPECT_EQ(Drain(queue), "bcdefgh");
}

}  // namespace
}  // namespace kolt2::serial_os
