/*
 * Checks how doubles and integers become text and how text becomes a double, using tables of
 * inputs with exact expected results. Writing is tested for rounding and the switch to exponent
 * notation, reading for the accepted grammar and the exact error message. The closing tests cover
 * division, which reports a fault by throwing, and truncation, which reports one by returning
 * false. The cases are independent except for the process-wide C locale, which one test changes
 * and puts back.
 */
#include "exchange/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kolt2 {
namespace {

struct FormatCase {
  double value;
  const char* text;
};

TEST(NumberTextTest, FormatsWithFifteenSignificantDigits) {
  // Fixed notation runs from 0.0001 up to, but not including, 1E15; beyond that the exponent has
  // no plus sign or padding. Negative zero loses its sign, and 0.1 + 0.2, which is not exactly 0.3
  // as a double, comes out as 0.3 after rounding.
  const FormatCase cases[] = {
      {4000, "4000"},
      {0.025, "0.025"},
      {100.5, "100.5"},
      {-0.3, "-0.3"},
      {0.1 + 0.2, "0.3"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e20, "1.5E20"},
      {0, "0"},
      {-0.0, "0"},
      {493.8, "493.8"},
      {4000.4, "4000.4"},
      {-2.525, "-2.525"},
      {1e15, "1E15"},
      {999999999999999, "999999999999999"},
      {1.23456789012345678, "1.23456789012346"},
      {-1.5e-7, "-1.5E-7"},
      {12345 * 0.025, "308.625"},
      {1e-300, "1E-300"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.00012345, "0.00012345"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {123456789.123456789, "123456789.123457"},
      {99999999999999.99, "100000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
}

// The notation has to be chosen after rounding. Chosen from the raw value, the first case would
// give 1000000000000000 and the second 1E-4.
TEST(NumberTextTest, RoundingCanCrossIntoExponentNotation) {
  // 999999999999999.9 rounds to 1E15 at 15 digits, which is outside the fixed range.
  EXPECT_EQ(FormatNumber(999999999999999.9), "1E15");
  // 0.00009999999999999999 rounds up to 0.0001, which is inside it.
  EXPECT_EQ(FormatNumber(0.00009999999999999999), "0.0001");
}

TEST(NumberTextTest, NonFiniteValuesNeverBecomeText) {
  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(FormatNumber(v), FloatingPointError);
  }
}

TEST(NumberTextTest, FormatsIntegers) {
  EXPECT_EQ(FormatInteger(3), "3");
  EXPECT_EQ(FormatInteger(256), "256");
  EXPECT_EQ(FormatInteger(-1), "-1");
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct ParseCase {
  const char* text;
  double value;
};

TEST(NumberTextTest, ReadsTheNumberGrammar) {
  // Digits may be missing on one side of the point, and underflow is accepted: 1e-400 reads as 0,
  // while 1e400 is refused in the next test.
  const ParseCase cases[] = {
      {"100.0", 100},   {"  12345 ", 12345},
      {"+7", 7},        {"-0.3", -0.3},
      {"1e3", 1000},    {"1E-5", 1e-5},
      {"2.5e+2", 250},  {".5", 0.5},
      {"5.", 5},        {"-0", 0},
      {"0.025", 0.025}, {"1e-400", 0},
      {"00012", 12},    {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

TEST(NumberTextTest, RejectsEverythingElseWithTheConversionMessage) {
  // Spaces are the only padding allowed, so a leading tab or a trailing CR fails.
  const char* bad[] = {"",      " ",      "abc",  "1,5", "1.2.3", "e5",   "1e",      "1e+",
                       "--1",   "+-1",    "0x10", "inf", "nan",   "1 2",  ".",       "-",
                       "1e400", "-1e400", "\t1",  "1\r", "1;",    "1.0f", "Infinity"};
  for (const char* text : bad) {
    try {
      ParseNumber(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(NumberTextTest, IgnoresTheUsersLocale) {
  // A locale with a decimal comma must change neither reading nor writing.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(FormatNumber(100.5), "100.5");
  EXPECT_EQ(ParseNumber("0.275"), 0.275);
  EXPECT_THROW(ParseNumber("0,275"), ConversionError);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumberTextTest, DivisionFaultsAreRaised) {
  EXPECT_EQ(CheckedDivide(100, 95.24), 100 / 95.24);
  EXPECT_EQ(CheckedDivide(0, 5), 0);
  try {
    CheckedDivide(100, 0);
    ADD_FAILURE();
  } catch (const FloatingPointError& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  try {
    CheckedDivide(0, 0);
    ADD_FAILURE();
  } catch (const FloatingPointError& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

TEST(NumberTextTest, TruncatesOnlyWhatFitsThirtyTwoBits) {
  std::int32_t out = 7;
  EXPECT_TRUE(TruncateToInt32(10099.99, &out));
  EXPECT_EQ(out, 10099);
  EXPECT_TRUE(TruncateToInt32(-2.9, &out));
  EXPECT_EQ(out, -2);
  EXPECT_TRUE(TruncateToInt32(2147483647.9, &out));
  EXPECT_EQ(out, 2147483647);
  EXPECT_TRUE(TruncateToInt32(-2147483648.5, &out));
  EXPECT_EQ(out, -2147483647 - 1);
  // Back to a known value, to show that a refused number leaves the output untouched.
  out = 7;
  for (double v : {2147483648.0, -2147483649.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(TruncateToInt32(v, &out)) << v;
    EXPECT_EQ(out, 7);
  }
}

}  // namespace
}  // namespace kolt2
