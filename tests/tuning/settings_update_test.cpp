#include "tuning/settings_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "exchange/number_text.h"
#include "exchange/status_display.h"

namespace kolt2 {
namespace {

TEST(SettingCommandTest, WireText) {
  struct Case {
    int setting;
    std::int32_t value;
    const char* text;
  } cases[] = {
      {16, 2, "\x1B.C1;16;2:"},
      {16, -1, "\x1B.C1;16;-1:"},
      {22, 256, "\x1B.C1;22;256:"},
      {20, 0, "\x1B.C1;20;0:"},
      {22, std::numeric_limits<std::int32_t>::min(), "\x1B.C1;22;-2147483648:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + 1);
    EXPECT_EQ(SettingCommand(c.setting, c.value), c.text);
  }
}

TEST(ForceCodeTest, TellingPositionsForBothModelKinds) {
  struct Case {
    std::int32_t position;
    std::int32_t lowForce;
    std::int32_t other;
  } cases[] = {
      {5, 5, 3}, {100, 100, 64}, {250, 250, 160}, {400, 400, 256}, {123, 123, 79}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(ForceCode(c.position, true), c.lowForce);
    EXPECT_EQ(ForceCode(c.position, false), c.other);
  }
}

TEST(ForceCodeTest, IntegerRuleEqualsTheFloatingPointRuleForEveryWholePosition) {
  // The machine's tools compute trunc(p x 0.0025 x 256 + 0.5) in doubles. The integer form must
  // give the same code for every whole position, halves and negative positions included.
  for (std::int32_t p = -100000; p <= 100000; ++p) {
    const auto expected = static_cast<std::int32_t>(std::trunc(p * 0.0025 * 256 + 0.5));
    ASSERT_EQ(ForceCode(p, false), expected) << p;
  }
}

TEST(ForceCodeTest, ExtremePositionsDoNotOverflow) {
  EXPECT_EQ(ForceCode(std::numeric_limits<std::int32_t>::max(), false), 1374389534);
  EXPECT_EQ(ForceCode(std::numeric_limits<std::int32_t>::min(), false), -1374389534);
}

TEST(SettingsUpdateTest, EightWritesInOrder) {
  // "0.250", "Light", "Fine", "Enable", "Disable", "Roll", 100 g on a model that is not low-force.
  const SettingsSelection selection{2, 1, 0, 1, 0, 1, 100};
  const auto writes = SettingsUpdateCommands(selection, "Pro 60");
  const char* expected[] = {
      "\x1B.C1;16;2:", "\x1B.C1;17;1:", "\x1B.C1;18;0:",  "\x1B.C1;19;1:",
      "\x1B.C1;20;0:", "\x1B.C1;21;1:", "\x1B.C1;22;64:", "\x1B.C1;0;:",
  };
  ASSERT_EQ(writes.size(), std::size(expected));
  for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i], expected[i]) << i;
}

TEST(SettingsUpdateTest, ListsWithoutItemSendMinusOne) {
  // No settings reply was ever parsed: every list is empty and no identity is known.
  const auto writes = SettingsUpdateCommands(SettingsSelection{}, "");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(writes[i], "\x1B.C1;" + std::to_string(16 + i) + ";-1:");
  EXPECT_EQ(writes[6], "\x1B.C1;22;3:");  // empty name: the 0.64 rule
  EXPECT_EQ(writes[7], "\x1B.C1;0;:");
}

TEST(SettingsUpdateTest, ForceCommandFollowsTheModelName) {
  struct Case {
    const char* model;
    int position;
    const char* force;
  } cases[] = {
      {"Marten 24 QV", 250, "\x1B.C1;22;250:"}, {"Tovel", 5, "\x1B.C1;22;5:"},
      {"Pro 60", 400, "\x1B.C1;22;256:"},       {"Pro 60", 5, "\x1B.C1;22;3:"},
      {"marten 24", 250, "\x1B.C1;22;160:"},    {"", 100, "\x1B.C1;22;64:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    SettingsSelection selection{0, 0, 0, 0, 0, 1, c.position};
    const auto writes = SettingsUpdateCommands(selection, c.model);
    EXPECT_EQ(writes[6], c.force);
    EXPECT_EQ(writes[5], "\x1B.C1;21;1:");  // media is written even where the list is disabled
  }
}

TEST(BladeOffsetTextTest, MillimetreTextToMicrometres) {
  struct Case {
    const char* text;
    double micrometres;
  } cases[] = {
      {"0.275", 275}, {"0.175", 175}, {"1.000", 1000}, {"0.000", 0}, {" 0.5 ", 500}, {"-0.1", -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BladeOffsetFromText(c.text), c.micrometres);
  }
  // The stored value selects the item the user picked when the display is next refreshed.
  EXPECT_EQ(OffsetIndexFromMicrometres(BladeOffsetFromText("0.275")), 3);
}

TEST(BladeOffsetTextTest, BadTextRaisesTheConversionError) {
  for (const char* text : {"", "abc", "0,275", "0.275 mm", "."}) {
    SCOPED_TRACE(text);
    try {
      BladeOffsetFromText(text);
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(BladeOffsetTextTest, OverflowIsReportedNotStoredAsInfinity) {
  try {
    BladeOffsetFromText("1e307");
    ADD_FAILURE() << "no error";
  } catch (const FloatingPointError& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
}

}  // namespace
}  // namespace kolt2
