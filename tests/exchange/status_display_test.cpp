#include "exchange/status_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "exchange/number_text.h"

namespace kolt2 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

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
  EXPECT_TRUE(IsLowForceModel("X\0Tovel"s));
  EXPECT_TRUE(HasMarkOffsetFeature("Tovel\0QV"s));
}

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
  s.IdentityReceived = 1;
  s.CName = "ORV";
  s.ModelName = std::move(model);
  s.VersionText = "V1.07";
  s.DateText = "2024/03/01";
  s.TimeText = "<b>12:00</b>";
  return s;
}

TEST(StatusDisplayPlanTest, LabelsListsAndBarFromOneSnapshot) {
  const StatusDisplayPlan plan = PlanStatusDisplay(ConnectedStatus("Pro 60"), {5, 400});

  const std::pair<const char*, const char*> labels[] = {
      {"LaLength", "1200.5"},     {"LaWidth", "600"},     {"LaSpeed", "20"},
      {"LaForce", "120"},         {"LaOffset", "275"},    {"LaAccel", "3"},
      {"LaSmooth", "1"},          {"LaUnroll", "0"},      {"LaMedia", "3"},
      {"LaXScale", "10000"},      {"LaYScale", "9998.5"}, {"LaCName", "ORV"},
      {"LaMName", "Pro 60"},      {"LaVer", "V1.07"},     {"LaDate", "2024/03/01"},
      {"LaTime", "<b>12:00</b>"},  // reported texts pass through untouched; the window shows them
                                   // as plain text
  };
  ASSERT_EQ(plan.labels.size(), std::size(labels));
  for (std::size_t i = 0; i < plan.labels.size(); ++i) {
    EXPECT_EQ(plan.labels[i].label, labels[i].first);
    EXPECT_EQ(plan.labels[i].text, labels[i].second) << labels[i].first;
  }
  EXPECT_EQ(plan.weight.caption, "Heavy");
  EXPECT_EQ(plan.weight.index, 0);
  EXPECT_EQ(plan.accelIndex, 1);
  EXPECT_EQ(plan.mediaIndex, 0);
  EXPECT_EQ(plan.smoothIndex, 1);
  EXPECT_EQ(plan.unrollIndex, 0);
  EXPECT_EQ(plan.offsetIndex, 3);
  EXPECT_EQ(plan.forceMaximum, 400);
  EXPECT_EQ(plan.forcePosition, 120);
  EXPECT_EQ(plan.forceCaption, "120");
}

TEST(StatusDisplayPlanTest, NewIdentityAdaptsTheWindowToTheModel) {
  using V = MarkButtonVisibility;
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
    const StatusDisplayPlan plan = PlanStatusDisplay(ConnectedStatus(c.model), {5, 250});
    ASSERT_TRUE(plan.model.has_value());
    EXPECT_EQ(plan.model->forceMaximum, c.forceMaximum);
    EXPECT_EQ(plan.model->mediaEnabled, c.mediaEnabled);
    EXPECT_EQ(plan.model->markButton, c.markButton);
    EXPECT_EQ(plan.model->queryMarkOffsets, c.queryMarkOffsets);
    EXPECT_EQ(plan.forceMaximum, c.forceMaximum);
  }
}

TEST(StatusDisplayPlanTest, WithoutNewIdentityTheModelStateIsLeftAlone) {
  // The identity reply came too late for this tick: even a sensor model changes nothing, and the
  // bar keeps the maximum it had.
  MachineStatus s = ConnectedStatus("Marten 24 QV");
  s.IdentityReceived = 0;
  s.BladeForce = 350;
  const StatusDisplayPlan plan = PlanStatusDisplay(s, {5, 400});
  EXPECT_FALSE(plan.model.has_value());
  EXPECT_EQ(plan.forceMaximum, 400);
  EXPECT_EQ(plan.forcePosition, 350);
  EXPECT_EQ(plan.labels[12].text, "Marten 24 QV");
}

TEST(StatusDisplayPlanTest, ForceCaptionFollowsWhetherTheBarMoved) {
  struct Case {
    const char* what;
    const char* model;
    int identity;
    ForceBarState before;
    double force;
    int position;
    const char* caption;
  } cases[] = {
      {"moved down to the lowered end", "Marten 24", 1, {100, 250}, 500, 250, "250"},
      {"already pulled to 250 by the new maximum", "Marten 24", 1, {400, 400}, 500, 250, "500"},
      {"standing at 250 before the tick", "Marten 24", 0, {250, 250}, 500, 250, "500"},
      {"raised maximum lets the force through", "Pro 60", 1, {250, 250}, 300, 300, "300"},
      {"below the minimum, bar moves", "Pro 60", 1, {100, 400}, 3, 5, "5"},
      {"below the minimum, bar already there", "Pro 60", 1, {5, 400}, 3, 5, "3"},
      {"fraction dropped when moved", "Pro 60", 0, {5, 400}, 123.7, 123, "123"},
      {"fraction kept when not moved", "Pro 60", 0, {123, 400}, 123.7, 123, "123.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MachineStatus s = ConnectedStatus(c.model);
    s.IdentityReceived = c.identity;
    s.BladeForce = c.force;
    const StatusDisplayPlan plan = PlanStatusDisplay(s, c.before);
    EXPECT_EQ(plan.forcePosition, c.position);
    EXPECT_EQ(plan.forceCaption, c.caption);
  }
}

TEST(StatusDisplayPlanTest, ValuesThatMatchNoItemLeaveListsEmpty) {
  MachineStatus s = ConnectedStatus("Pro 60");
  s.VectorQuality = 4;
  s.AutoUnroll = 2;
  s.VectorSmooth = -1e300;
  const StatusDisplayPlan plan = PlanStatusDisplay(s, {5, 400});
  EXPECT_EQ(plan.accelIndex, -1);
  EXPECT_EQ(plan.unrollIndex, -1);
  EXPECT_EQ(plan.smoothIndex, -1);
  EXPECT_EQ(plan.labels[6].text, "-1E300");
}

TEST(StatusDisplayPlanTest, StartValuesShowAsZeros) {
  // Before any reply every number is 0 and every text empty.
  const StatusDisplayPlan plan = PlanStatusDisplay(MachineStatus{}, {5, 400});
  EXPECT_FALSE(plan.model.has_value());
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(plan.labels[i].text, "0") << plan.labels[i].label;
  for (std::size_t i = 11; i < 16; ++i) EXPECT_EQ(plan.labels[i].text, "") << plan.labels[i].label;
  EXPECT_EQ(plan.weight.caption, "Light");
  EXPECT_EQ(plan.accelIndex, -1);
  EXPECT_EQ(plan.mediaIndex, 1);
  EXPECT_EQ(plan.offsetIndex, 0);
  EXPECT_EQ(plan.forceCaption, "0");  // the bar stays at 5, so LaForce keeps the reported 0
}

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
