/*
 * Checks how one status snapshot is turned into what the window shows: captions, list selections
 * and the position of the force bar. The first tests take the single-value rules one at a time, at
 * their boundaries and, for several of them, with NaN and infinity. The plan tests then pass whole
 * snapshots to PlanStatusDisplay, which applies those rules together and adds a model adaptation
 * when the snapshot is marked as carrying a new identity. An index of -1 means that no list item
 * matches the value.
 */
#include "exchange/status_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "exchange/number_text.h"

namespace kolt2 {
namespace {

// NaN compares false with every number, so it shows which result a rule falls back to when none of
// its comparisons hold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Heavy starts at exactly 1 and ends just before 30: 29.5 is Heavy and 30 is Light. Everything
// outside that range is Light, including zero, negative speeds and NaN, so this rule has no "no
// item" result.
TEST(ValueRulesTest, MediaWeightFromSpeed) {
  struct Case {
    double speed;
    const char* caption;
    int index;
  } cases[] = {
      {1, "Heavy", 0},     {29.5, "Heavy", 0}, {10, "Heavy", 0},   {0.5, "Light", 1},
      {0.999, "Light", 1}, {30, "Light", 1},   {45, "Light", 1},   {0, "Light", 1},
      {-5, "Light", 1},    {kNaN, "Light", 1}, {kInf, "Light", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const MediaWeight w = MediaWeightFromSpeed(c.speed);
    EXPECT_EQ(w.caption, c.caption);
    EXPECT_EQ(w.index, c.index);
  }
}

// Quality 1 or 2 selects item 0, 3 or 5 selects item 1, and anything else selects none. Nothing is
// rounded, so 2.9999999 does not count as 3. The media rule differs in always selecting something:
// 3 gives item 0 and every other value here gives item 1.
TEST(ValueRulesTest, AccelAndMediaIndexesMatchOnlyExactValues) {
  struct Case {
    double value;
    int accel;
    int media;
  } cases[] = {
      {1, 0, 1},    {2, 0, 1},  {3, 1, 0},          {5, 1, 1},   {4, -1, 1},
      {2.5, -1, 1}, {0, -1, 1}, {2.9999999, -1, 1}, {-1, -1, 1}, {kNaN, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(AccelIndexFromQuality(c.value), c.accel);
    EXPECT_EQ(MediaIndexFromType(c.value), c.media);
  }
}

// The fraction is dropped before the lookup, so 1.9 selects item 1 and -0.999 selects item 0,
// while 2 and -1 are already outside the list. Values beyond 32 bits have to be refused before
// they are converted, because casting an out-of-range double to an integer is undefined in C++.
TEST(ValueRulesTest, OnOffListIndexTruncatesTowardZeroAndRejectsWhatNoItemMatches) {
  struct Case {
    double value;
    int index;
  } cases[] = {
      {0, 0},      {1, 1},      {1.9, 1},           {-0.5, 0},           {-0.999, 0},
      {2, -1},     {-1, -1},    {-1.5, -1},         {kNaN, -1},          {kInf, -1},
      {-kInf, -1}, {1e300, -1}, {2147483648.0, -1}, {-2147483649.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TruncatedListIndex(c.value, kOnOffListItems), c.index);
  }
}

// The lower bound wins over the upper one: with a force of 100 and a maximum of 3, the upper bound
// gives 3 and the minimum then lifts it to 5. std::clamp could not be used directly for that case,
// since it requires the low bound not to exceed the high one. NaN ends at the minimum, and each
// infinity at the end of the bar on its side.
TEST(ValueRulesTest, ForcePositionTruncatesThenHoldsWithinTheBar) {
  struct Case {
    double force;
    int maximum;
    int position;
  } cases[] = {
      {100, 400, 100},   {100.9, 400, 100}, {3, 400, 5},      {5, 400, 5},
      {400, 400, 400},   {500, 400, 400},   {500, 250, 250},  {250.7, 250, 250},
      {-7, 400, 5},      {kNaN, 400, 5},    {kInf, 250, 250}, {-kInf, 400, 5},
      {1e300, 400, 400}, {-1e300, 400, 5},  {100, 3, 5},  // a maximum below the minimum leaves only
                                                          // the minimum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.force << " max " << c.maximum);
    EXPECT_EQ(ForceScrollPosition(c.force, kForceMinimum, c.maximum), c.position);
  }
}

// Each upper bound belongs to its own rule: 175 gives 1, but 175.5 already gives 2, so the value
// is not truncated first. Zero is tested before the ranges and also catches -0.0. A negative value
// such as -5 then falls under the first upper bound and gives 1.
TEST(ValueRulesTest, OffsetIndexTakesTheFirstRuleThatHolds) {
  struct Case {
    double micrometres;
    int index;
  } cases[] = {
      {0, 0},   {1, 1},   {175, 1}, {175.5, 2}, {176, 2}, {250, 2}, {251, 3},  {275, 3}, {276, 4},
      {300, 4}, {301, 5}, {500, 5}, {501, 6},   {750, 6}, {751, 7}, {1000, 7}, {-5, 1},  {-0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.micrometres);
    EXPECT_EQ(OffsetIndexFromMicrometres(c.micrometres), c.index);
  }
}

// One unit is 0.025 mm, so 7 units give 0.175. The 15-digit number text hides any tiny error left
// by the multiplication.
TEST(ValueRulesTest, MarkOffsetTextIsMillimetresAsNumberText) {
  struct Case {
    double units;
    const char* text;
  } cases[] = {
      {40, "1"}, {7, "0.175"}, {-12, "-0.3"}, {0, "0"}, {1, "0.025"}, {13, "0.325"}, {0.4, "0.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(MarkOffsetText(c.units), c.text);
  }
}

// A snapshot as a Connect leaves it: every reply parsed, identity not yet shown.
MachineStatus ConnectedStatus(std::string model) {
  MachineStatus s;
  s.PaperLength = 1200.5;
  s.PaperWidth = 600;
  s.VectorSpeed = 20;
  s.BladeForce = 120;
  s.BladeOffset = 275;
  s.VectorQuality = 3;
  s.VectorSmooth = 1;
  s.AutoUnroll = 0;
  s.MediaType = 3;
  s.XScale = 10000;
  s.YScale = 9998.5;
  // This flag, not the presence of a model name, is what makes the plan include an adaptation.
  s.IdentityReceived = 1;
  s.CName = "ORV";
  s.ModelName = std::move(model);
  s.VersionText = "V1.07";
  s.DateText = "2024/03/01";
  s.TimeText = "<b>12:00</b>";
  return s;
}

TEST(StatusDisplayPlanTest, LabelsListsAndBarFromOneSnapshot) {
  const StatusDisplayPlan plan = PlanStatusDisplay(ConnectedStatus("Pro 60"));
  const StatusCaptions& c = plan.captions;
  EXPECT_EQ(c.LaLength, "1200.5");
  EXPECT_EQ(c.LaWidth, "600");
  EXPECT_EQ(c.LaSpeed, "20");
  EXPECT_EQ(c.LaForce, "120");
  EXPECT_EQ(c.LaOffset, "275");
  EXPECT_EQ(c.LaAccel, "3");
  EXPECT_EQ(c.LaSmooth, "1");
  EXPECT_EQ(c.LaUnroll, "0");
  EXPECT_EQ(c.LaMedia, "3");
  EXPECT_EQ(c.LaXScale, "10000");
  EXPECT_EQ(c.LaYScale, "9998.5");
  EXPECT_EQ(c.LaCName, "ORV");
  EXPECT_EQ(c.LaMName, "Pro 60");
  EXPECT_EQ(c.LaVer, "V1.07");
  EXPECT_EQ(c.LaDate, "2024/03/01");
  // Reported texts pass through untouched; the window shows them as plain text.
  EXPECT_EQ(c.LaTime, "<b>12:00</b>");
  // Speed 20 is in the Heavy range, quality 3 selects accel item 1, media type 3 selects item 0,
  // and an offset of 275 is the last value that still gives index 3.
  EXPECT_EQ(plan.weight.caption, "Heavy");
  EXPECT_EQ(plan.weight.index, 0);
  EXPECT_EQ(plan.accelIndex, 1);
  EXPECT_EQ(plan.mediaIndex, 0);
  EXPECT_EQ(plan.smoothIndex, 1);
  EXPECT_EQ(plan.unrollIndex, 0);
  EXPECT_EQ(plan.offsetIndex, 3);
  EXPECT_EQ(plan.forcePosition, 120);
}

// A force of 350 shows both limits. With a new identity, Marten 24 QV brings the maximum down to
// 250 and the position follows; without one, the same model name leaves the position at 350. The
// name caption appears in both cases.
TEST(StatusDisplayPlanTest, ANewIdentityAdaptsTheWindowAndBoundsTheForce) {
  // The identity reply came too late for this tick: even a sensor model changes nothing, and the
  // force is held within the widest range only (the bar holds it within its own).
  struct Case {
    const char* model;
    int identity;
    double force;
    std::optional<int> forceMaximum;  // of the adaptation, when there is one
    int position;
  } cases[] = {
      {"Marten 24 QV", 1, 350, 250, 250},
      {"Marten 24 QV", 0, 350, std::nullopt, 350},
      {"Pro 60", 1, 350, 400, 350},
      {"Pro 60", 1, 3, 400, 5},
      {"Pro 60", 0, 123.7, std::nullopt, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " identity " << c.identity);
    MachineStatus s = ConnectedStatus(c.model);
    s.IdentityReceived = c.identity;
    s.BladeForce = c.force;
    const StatusDisplayPlan plan = PlanStatusDisplay(s);
    EXPECT_EQ(plan.model.has_value(), c.forceMaximum.has_value());
    // Guarded on both sides so that a mismatch is reported by the check above instead of reading
    // an empty optional.
    if (plan.model && c.forceMaximum) {
      EXPECT_EQ(plan.model->forceMaximum, *c.forceMaximum);
      EXPECT_EQ(plan.model->markButton, AdaptationFor(c.model).markButton);
    }
    EXPECT_EQ(plan.forcePosition, c.position);
    EXPECT_EQ(plan.captions.LaMName, c.model);
  }
}

TEST(StatusDisplayPlanTest, ValuesThatMatchNoItemLeaveListsEmpty) {
  MachineStatus s = ConnectedStatus("Pro 60");
  s.VectorQuality = 4;
  s.AutoUnroll = 2;
  s.VectorSmooth = -1e300;
  const StatusDisplayPlan plan = PlanStatusDisplay(s);
  EXPECT_EQ(plan.accelIndex, -1);
  EXPECT_EQ(plan.unrollIndex, -1);
  EXPECT_EQ(plan.smoothIndex, -1);
  // The caption still shows the reported number although no list item can represent it.
  EXPECT_EQ(plan.captions.LaSmooth, "-1E300");
}

TEST(StatusDisplayPlanTest, StartValuesShowAsZeros) {
  // Before any reply every number is 0 and every text empty.
  const StatusDisplayPlan plan = PlanStatusDisplay(MachineStatus{});
  const StatusCaptions& c = plan.captions;
  EXPECT_FALSE(plan.model.has_value());
  for (const std::string* number :
       {&c.LaLength, &c.LaWidth, &c.LaSpeed, &c.LaForce, &c.LaOffset, &c.LaAccel, &c.LaSmooth,
        &c.LaUnroll, &c.LaMedia, &c.LaXScale, &c.LaYScale})
    EXPECT_EQ(*number, "0");
  for (const std::string* text : {&c.LaCName, &c.LaMName, &c.LaVer, &c.LaDate, &c.LaTime})
    EXPECT_EQ(*text, "");
  // Zero still gives Light and media item 1, since those rules have a fallback, but it leaves the
  // accel list empty. The force of 0 is raised to the minimum of the bar.
  EXPECT_EQ(plan.weight.caption, "Light");
  EXPECT_EQ(plan.accelIndex, -1);
  EXPECT_EQ(plan.mediaIndex, 1);
  EXPECT_EQ(plan.offsetIndex, 0);
  EXPECT_EQ(plan.forcePosition, kForceMinimum);
}

// These labels are planned by a separate call that works without an identity: 40 units become 1
// and -12 become -0.3.
TEST(StatusDisplayPlanTest, MarkOffsetLabels) {
  MachineStatus s;
  s.MarkXOffset = 40;
  s.MarkYOffset = -12;
  const MarkOffsetLabels labels = PlanMarkOffsetLabels(s);
  EXPECT_EQ(labels.x, "1");
  EXPECT_EQ(labels.y, "-0.3");
}

}  // namespace
}  // namespace kolt2
