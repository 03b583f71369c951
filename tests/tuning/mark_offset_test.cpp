/*
 * Checks how adjustment texts and the displayed label texts become new mark offsets and the
 * command that carries them. Tables pair four input texts with the expected offsets, command or
 * error, and one test feeds the results back through the label text to imitate repeated presses.
 * The last test covers the adjustment text made from a spinner position.
 */
#include "tuning/mark_offset.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "exchange/number_text.h"
#include "exchange/status_display.h"

namespace kolt2 {
namespace {

// Each expected offset is (adjustment + label) x 40: in the first row X is 0.025 x 40 + 0.3 x 40 =
// 1 + 12 = 13, and Y is -0.1 x 40 + 0 = -4.
TEST(MarkOffsetUpdateTest, NewOffsetsAndCommand) {
  struct Case {
    const char* xAdjust;
    const char* yAdjust;
    const char* xLabel;
    const char* yLabel;
    double markX, markY;
    const char* command;
  } cases[] = {
      {"0.025", "-0.1", "0.3", "0.000", 13, -4, "\x1B.D6;13;-4:"},
      {"0", "0.000", "0.000", "0.000", 0, 0, "\x1B.D6;0;0:"},  // written all the same
      {"0.01", "0", "0", "0", 0.4, 0, "\x1B.D6;0.4;0:"},
      {"0.025", "0.025", "-0.3", "1", -11, 41, "\x1B.D6;-11;41:"},
      {"-2.525", "2.525", "0", "0", -101, 101, "\x1B.D6;-101;101:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + 1);
    const MarkOffsetUpdate update = PlanMarkOffsetUpdate(c.xAdjust, c.yAdjust, c.xLabel, c.yLabel);
    EXPECT_DOUBLE_EQ(update.markXOffset, c.markX);
    EXPECT_DOUBLE_EQ(update.markYOffset, c.markY);
    EXPECT_EQ(update.command, c.command);
  }
}

TEST(MarkOffsetUpdateTest, RepeatedPressAddsTheAdjustmentEachTimeTheLabelsAreRefreshed) {
  // The machine stores what was sent; its reply refreshes the labels through the display rule.
  double x = 0, y = 0;
  // Each pass starts from the offsets the last one returned: press 2 reads labels made from 1 and
  // -1 and must send 2 and -2.
  for (int press = 1; press <= 3; ++press) {
    const MarkOffsetUpdate update =
        PlanMarkOffsetUpdate("0.025", "-0.025", MarkOffsetText(x), MarkOffsetText(y));
    x = update.markXOffset;
    y = update.markYOffset;
    EXPECT_EQ(update.command,
              "\x1B.D6;" + std::to_string(press) + ";-" + std::to_string(press) + ":");
  }
}

TEST(MarkOffsetUpdateTest, FirstBadTextInReadingOrderRaisesItsConversionError) {
  struct Case {
    const char* texts[4];  // X adjustment, Y adjustment, X label, Y label
    const char* bad;
  } cases[] = {
      {{"a", "0", "0", "0"}, "a"}, {{"0", "", "0", "0"}, ""},   {{"0", "0", "0,3", "0"}, "0,3"},
      {{"0", "0", "0", "-"}, "-"}, {{"x", "y", "0", "0"}, "x"}, {{"0", "y", "z", "0"}, "y"},
      {{"0", "0", "z", "w"}, "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    try {
      PlanMarkOffsetUpdate(c.texts[0], c.texts[1], c.texts[2], c.texts[3]);
      // This failure is not fatal, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(c.bad) + "' is not a valid floating point value");
    }
  }
}

// The largest double is about 1.8e308. 1e307 x 40 is already beyond it, while in the third row
// 4e307 and 1.6e308 are both finite and only their sum, 2e308, overflows.
TEST(MarkOffsetUpdateTest, OverflowingOffsetsAreReportedNotSent) {
  const std::array<const char*, 4> cases[] = {
      {"1e307", "0", "0", "0"},      // adjustment x 40
      {"0", "0", "0", "-1e307"},     // label x 40
      {"1e306", "0", "4e306", "0"},  // the sum
  };
  for (const auto& texts : cases) {
    SCOPED_TRACE(texts[0]);
    EXPECT_THROW(PlanMarkOffsetUpdate(texts[0], texts[1], texts[2], texts[3]), FloatingPointError);
  }
}

// The step is 0.025, so position -3 gives -0.075.
TEST(SpinnerEditTextTest, PositionTimesStep) {
  struct Case {
    int position;
    const char* text;
  } cases[] = {
      {1, "0.025"}, {2, "0.05"},  {4, "0.1"},     {-3, "-0.075"},
      {0, "0"},     {100, "2.5"}, {101, "2.525"}, {-101, "-2.525"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(SpinnerEditText(c.position), c.text);
  }
}

}  // namespace
}  // namespace kolt2
