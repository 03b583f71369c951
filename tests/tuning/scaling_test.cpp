/*
 * Checks the test square's drawing text, the five percent band that compares test sizes with
 * measured sizes, and the calibration text that carries the new scale factors. Sizes enter as edit
 * texts or as a ScaleSizes in the order test X, test Y, measured X, measured Y. Failure cases go
 * through ErrorOf, which hands back the message, so the exception type and its exact wording are
 * both checked.
 */
#include "tuning/scaling.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/number_text.h"
#include "tuning/arithmetic.h"

namespace kolt2 {
namespace {

// Runs f, which must raise E; returns its message ("" and a failure when it did not).
template <typename E, typename F>
std::string ErrorOf(F&& f) {
  // Only E is caught. An exception of another type leaves this function, and GoogleTest reports it
  // as a failure of the running test.
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

std::string NotANumber(const std::string& text) {
  return "'" + text + "' is not a valid floating point value";
}

TEST(TestSquareTest, WireText) {
  struct Case {
    const char* x;
    const char* y;
    const char* text;
  } cases[] = {
      {"100.0", "100.0", "VS30;SP1;PR;PU0,0;PD0,0,4000,0,0,4000,-4000,0,0,-4000;PU;"},
      {"12.345", "100", "VS30;SP1;PR;PU0,0;PD0,0,493.8,0,0,4000,-493.8,0,0,-4000;PU;"},
      {"100.01", " 1e1 ", "VS30;SP1;PR;PU0,0;PD0,0,4000.4,0,0,400,-4000.4,0,0,-400;PU;"},
      // A negative size draws toward -X / -Y; the return leg carries the plain magnitude.
      {"-100", "50", "VS30;SP1;PR;PU0,0;PD0,0,-4000,0,0,2000,4000,0,0,-2000;PU;"},
      {"-12.345", "-0.5", "VS30;SP1;PR;PU0,0;PD0,0,-493.8,0,0,-20,493.8,0,0,20;PU;"},
      {"0", "-0", "VS30;SP1;PR;PU0,0;PD0,0,0,0,0,0,-0,0,0,-0;PU;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
    const std::string text = TestSquareText(c.x, c.y);
    EXPECT_EQ(text, c.text);
    // A minus sign simply put before an already negative length would show up here as two in a
    // row.
    EXPECT_EQ(text.find("--"), std::string::npos);
  }
}

// In the third row both texts are bad, and the error must name "1,5", the X text.
TEST(TestSquareTest, BadEditTextRaisesItsConversionErrorXFirst) {
  struct Case {
    const char* x;
    const char* y;
    const char* bad;
  } cases[] = {
      {"abc", "100", "abc"},
      {"100", "", ""},
      {"1,5", "x", "1,5"},
      {"100", "1e", "1e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
    EXPECT_EQ(ErrorOf<ConversionError>([&] { TestSquareText(c.x, c.y); }), NotANumber(c.bad));
  }
}

// 1e307 x 40 is 4e308, beyond the largest double of about 1.8e308. X is valid here, so the fault
// comes from Y.
TEST(TestSquareTest, SizeTooLargeForUnitsIsAnOverflow) {
  EXPECT_EQ(ErrorOf<FloatingPointError>([] { TestSquareText("100", "1e307"); }),
            "Floating point overflow");
}

// The ratio is test size over measured size and must lie strictly between 0.95 and 1.05. The
// measured limits are therefore not symmetric around 100: 100 / 95.24 is 1.04997 and passes, 100 /
// 95.23 is 1.05009 and fails; 100 / 105.26 is 0.95003 and passes, 100 / 105.27 is 0.94994 and
// fails.
TEST(CalibrationBandTest, StrictFivePercentOnBothAxes) {
  struct Case {
    double testX, testY, measuredX, measuredY;
    bool passes;
  } cases[] = {
      {100, 100, 100, 100, true},
      {100, 100, 95.24, 100, true},
      {100, 100, 105.26, 100, true},
      {100, 100, 97.0, 100, true},  // 3 % short still passes: the band is 5 %
      {100, 100, 95.23, 100, false},
      {100, 100, 105.27, 100, false},
      {95, 100, 100, 100, false},   // exactly 0.95
      {105, 100, 100, 100, false},  // exactly 1.05
      {100, 100, 100, 95.23, false},
      {100, 100, 100, 105.27, false},
      {100, 95, 100, 100, false},
      {100, 105, 100, 100, false},
      {0, 100, 100, 100, false},  // a test size of 0 gives the ratio 0
      {-100, -100, -100, -100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.testX << "/" << c.measuredX << ", " << c.testY << "/" << c.measuredY);
    EXPECT_EQ(SizesWithinBand({c.testX, c.testY, c.measuredX, c.measuredY}), c.passes);
  }
}

// The measured size is the divisor: 100 / 0 is a division by zero, while 0 / 0 is an invalid
// operation. The last two rows have a fault on both axes with different messages, so they show
// that X is reported.
TEST(CalibrationBandTest, DivisionFaultsAreRaisedXAxisFirst) {
  struct Case {
    ScaleSizes sizes;
    const char* message;
  } cases[] = {
      {{100, 100, 0, 100}, "Floating point division by zero"},
      {{0, 100, 0, 100}, "Invalid floating point operation"},
      {{100, 100, 100, 0}, "Floating point division by zero"},
      {{100, 0, 100, 0}, "Invalid floating point operation"},
      {{0, 100, 0, 0}, "Invalid floating point operation"},
      {{100, 0, 0, 0}, "Floating point division by zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf<FloatingPointError>([&] { SizesWithinBand(c.sizes); }), c.message);
  }
}

// The rows with several bad texts fix the order: with "b", "c" and "d" all bad, the error names
// "b", the test Y text. "1O0" holds a capital letter O, not a zero.
TEST(CalibrationBandTest, EditsAreReadInPageOrder) {
  struct Case {
    const char* texts[4];
    const char* bad;
  } cases[] = {
      {{"x", "100", "100", "100"}, "x"},     {{"100", "", "100", "100"}, ""},
      {{"100", "100", "1O0", "100"}, "1O0"}, {{"100", "100", "100", "100.0.0"}, "100.0.0"},
      {{"100", "b", "c", "d"}, "b"},         {{"100", "100", "c", "d"}, "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    EXPECT_EQ(ErrorOf<ConversionError>(
                  [&] { ReadScaleSizes(c.texts[0], c.texts[1], c.texts[2], c.texts[3]); }),
              NotANumber(c.bad));
  }
  const ScaleSizes sizes = ReadScaleSizes("100.0", "50", " 101 ", "49.5");
  EXPECT_EQ(sizes.testX, 100);
  EXPECT_EQ(sizes.testY, 50);
  EXPECT_EQ(sizes.measuredX, 101);
  EXPECT_EQ(sizes.measuredY, 49.5);
}

// Each new factor is the old scale times measured size over test size: X is 10000 x 101 / 100 =
// 10100, and Y stays 9000 because its two sizes are equal.
TEST(CalibrationTextTest, WireText) {
  EXPECT_EQ(CalibrationText({100, 100, 101, 100}, 10000, 9000),
            "\x1B.C6;1;10100:\x1B.C6;0;9000:\x1B.C1;0;:\x1B.C6;2;:PD;PU;");
}

// The fraction is dropped, not rounded: 10100 x 99.9999 / 100 = 10099.9899 is sent as 10099, and
// -0.5 becomes 0 without a sign. The last row shows that 2147483647.9 is still accepted, because
// its truncated value fits in 32 bits.
TEST(CalibrationTextTest, FactorsAreTruncatedTowardZero) {
  struct Case {
    ScaleSizes sizes;
    double xScale, yScale;
    const char* factors;  // the two ".C6" pieces
  } cases[] = {
      {{100, 100, 101, 100}, 10000, 10000, "\x1B.C6;1;10100:\x1B.C6;0;10000:"},
      {{100, 100, 100, 100}, 10099.99, 9999.5, "\x1B.C6;1;10099:\x1B.C6;0;9999:"},
      {{100, 50, 99.9999, 50.5}, 10100, 10000, "\x1B.C6;1;10099:\x1B.C6;0;10100:"},
      {{100, 100, 100, 100}, -10099.99, -0.5, "\x1B.C6;1;-10099:\x1B.C6;0;0:"},
      {{100, 100, 104, 96}, 0, 0, "\x1B.C6;1;0:\x1B.C6;0;0:"},
      {{100, 100, 100, 100},
       2147483647.9,
       -2147483648.9,
       "\x1B.C6;1;2147483647:\x1B.C6;0;-2147483648:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factors + 1);
    const std::string text = CalibrationText(c.sizes, c.xScale, c.yScale);
    EXPECT_EQ(text, std::string(c.factors) + "\x1B.C1;0;:\x1B.C6;2;:PD;PU;");
  }
}

// In the first row both factors are too large, 3e9 x 1.01 = 3030000000 for X and 3e9 for Y, and
// the message names X. The second row is one below the lowest 32-bit value. An infinite product
// has no number to show, so that message leaves it out.
TEST(CalibrationTextTest, FactorOutsideThirtyTwoBitsSendsNothing) {
  struct Case {
    ScaleSizes sizes;
    double xScale, yScale;
    const char* message;
  } cases[] = {
      {{100, 100, 101, 100},
       3e9,
       3e9,
       "The new X scale factor (3030000000) is outside the range the machine accepts "
       "(-2147483648 to 2147483647). Nothing was sent; please check the values entered."},
      {{100, 100, 100, 100},
       10000,
       -2147483649.0,
       "The new Y scale factor (-2147483649) is outside the range the machine accepts "
       "(-2147483648 to 2147483647). Nothing was sent; please check the values entered."},
      {{100, 100, 104, 100},
       1.79e308,
       10000,  // the product is infinite
       "The new X scale factor is outside the range the machine accepts "
       "(-2147483648 to 2147483647). Nothing was sent; please check the values entered."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf<CommandRangeError>([&] { CalibrationText(c.sizes, c.xScale, c.yScale); }),
              c.message);
  }
}

// Here the test size is the divisor, the reverse of the band check, so a test size of 0 is a fault
// instead of a ratio of 0.
TEST(CalibrationTextTest, ZeroTestSizeIsADivisionFault) {
  EXPECT_EQ(ErrorOf<FloatingPointError>([] {
              CalibrationText({0, 100, 100, 100}, 1, 1);
            }),
            "Floating point division by zero");
}

}  // namespace
}  // namespace kolt2
