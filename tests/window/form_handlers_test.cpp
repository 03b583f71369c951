// The handlers that only move controls, on a fake toolkit that records every call in order: the
// order in which they touch the controls, which a real window shows only as its final state.
#include "window/form_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/status_display.h"
#include "tests/window/fake_form.h"

namespace kolt2::window {
namespace {

using ::testing::ElementsAre;

TEST(FormHandlersTest, Timer3EnablesTheFiveButtonsInTheirOrderThenStopsAndShowsNothing) {
  FakeForm form;
  Timer3Timer(form.controls);
  EXPECT_THAT(form.log, ElementsAre("BuUpdate enabled", "BuConnect enabled", "BuScale2 enabled",
                                    "BuDOVOVUpdate enabled", "BuScale1 enabled", "Timer3 stopped"));
}

TEST(FormHandlersTest, PageTurnSetsTheSixEditsInTheirOrderAndNothingElse) {
  FakeForm form;
  TSSettingChange(form.controls);
  EXPECT_THAT(form.log, ElementsAre("EdDOVOV_X_Offset text 0.000", "EdDOVOV_Y_Offset text 0.000",
                                    "EdTestDraw_X text 100.0", "EdTestDraw_Y text 100.0",
                                    "EdMeasure_x text 100.0", "EdMeasure_y text 100.0"));
}

TEST(FormHandlersTest, StatusDisplayAdaptsToTheModelBeforeCaptionsAndMovesTheBarAfterThem) {
  struct Case {
    const char* what;
    std::optional<ModelAdaptation> model;
    std::vector<std::string> adaptation;  // the calls before the first caption
  };
  ModelAdaptation sensor;
  sensor.forceMaximum = 250;
  sensor.mediaEnabled = false;
  sensor.markButton = MarkButtonVisibility::Visible;
  ModelAdaptation noSensor;
  noSensor.markButton = MarkButtonVisibility::Hidden;
  ModelAdaptation unchanged;
  const Case cases[] = {
      {"no identity since the last tick", std::nullopt, {}},
      {"a model with the sensor",
       sensor,
       {"BuUpdate enabled", "BuDOVOVUpdate enabled", "SBForce max 250", "CBMedia disabled",
        "BuDOVOVUpdate shown"}},
      {"a low-force model without it",
       noSensor,
       {"BuUpdate enabled", "BuDOVOVUpdate enabled", "SBForce max 400", "CBMedia enabled",
        "BuDOVOVUpdate hidden"}},
      {"a model that leaves the button as it is",
       unchanged,
       {"BuUpdate enabled", "BuDOVOVUpdate enabled", "SBForce max 400", "CBMedia enabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeForm form;
    StatusDisplayPlan plan;
    plan.model = c.model;
    plan.captions.LaForce = "120";
    plan.forcePosition = 120;
    plan.offsetIndex = 3;
    ApplyStatusDisplay(form.controls, plan);

    const std::size_t firstCaption = form.IndexOf("LaLength caption");
    ASSERT_EQ(firstCaption, c.adaptation.size());
    EXPECT_EQ(Log(form.log.begin(), form.log.begin() + static_cast<std::ptrdiff_t>(firstCaption)),
              c.adaptation);
    // The reported force is shown first; moving the bar afterwards replaces it only when the
    // position changes, and the offset list comes last.
    EXPECT_LT(form.IndexOf("LaForce caption 120"), form.IndexOf("SBForce position 120"));
    EXPECT_LT(form.IndexOf("CBSmooth index"), form.IndexOf("SBForce position 120"));
    EXPECT_EQ(form.log.back(), "CBOffset index 3");
  }
}

}  // namespace
}  // namespace kolt2::window
