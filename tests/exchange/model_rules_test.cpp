/*
 * Checks the rules that derive a machine's abilities from its model name, using names paired with
 * expected results. The first two tests pin the substring matching itself; the last checks what
 * AdaptationFor makes of a name: force limit, media setting, mark button and whether to query the
 * mark offsets.
 */
#include "exchange/model_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace kolt2 {
namespace {

TEST(ModelRulesTest, LowForceAndMarkSensorByCaseSensitiveSubstring) {
  struct Case {
    const char* name;
    bool lowForce;
    bool markSensor;
  } cases[] = {
      {"Marten 24 QV", true, true},
      {"Marten 24", true, false},
      {"Marten 240", true, false},  // a substring match, not a whole-name match
      {"Tovel", true, false},
      {"Tovel 60 QV", true, true},
      {"QV Tovel", true, true},  // "QV" anywhere in the name
      {"Marten 24 Qv", true, false},
      {"Pro 60 QV", false, false},  // "QV" alone does not make a low-force model
      {"marten 24 qv", false, false},
      {"MARTEN 24", false, false},
      {"tovel QV", false, false},
      {"Marten 2", false, false},
      {"Marten  24", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLowForceModel(c.name), c.lowForce);
    EXPECT_EQ(HasMarkOffsetFeature(c.name), c.markSensor);
  }
}

TEST(ModelRulesTest, NameWithEmbeddedZeroIsSearchedWhole) {
  // Reply texts are untrusted; a zero byte must not end the search early.
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the zero; a plain literal would reach the function as just
  // "X", which matches nothing.
  EXPECT_TRUE(IsLowForceModel("X\0Tovel"s));
  EXPECT_TRUE(HasMarkOffsetFeature("Tovel\0QV"s));
}

TEST(ModelRulesTest, ANewIdentityAdaptsTheWindowToTheModel) {
  using V = MarkButtonVisibility;
  // A low-force name gives 250 with media disabled, and "QV" then decides between Visible with a
  // query and Hidden without. Other names give 400 and leave the button Unchanged rather than
  // Hidden, even with "QV" as in "Pro 60 QV".
  struct Case {
    const char* model;
    int forceMaximum;
    bool mediaEnabled;
    V markButton;
    bool queryMarkOffsets;
  } cases[] = {
      {"Marten 24 QV", 250, false, V::Visible, true},
      {"Marten 24", 250, false, V::Hidden, false},
      {"Tovel 30 QV", 250, false, V::Visible, true},
      {"Tovel 30", 250, false, V::Hidden, false},
      {"Pro 60 QV", 400, true, V::Unchanged, false},
      {"marten 24 qv", 400, true, V::Unchanged, false},
      {"", 400, true, V::Unchanged, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const ModelAdaptation model = AdaptationFor(c.model);
    EXPECT_EQ(model.forceMaximum, c.forceMaximum);
    EXPECT_EQ(model.mediaEnabled, c.mediaEnabled);
    EXPECT_EQ(model.markButton, c.markButton);
    EXPECT_EQ(model.queryMarkOffsets, c.queryMarkOffsets);
  }
}

}  // namespace
}  // namespace kolt2
