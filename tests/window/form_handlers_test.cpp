// The handlers that only move controls, on a fake toolkit that records every call in order: the
// order in which they touch the controls, which a real window shows only as its final state.
#include "window/form_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/status_display.h"

namespace kolt2::window {
namespace {

using ::testing::ElementsAre;

using Log = std::vector<std::string>;

class FakeControl {
 public:
  FakeControl(Log& log, std::string name) : log_(log), name_(std::move(name)) {}

 protected:
  void Record(std::string_view call) { log_.push_back(name_ + " " + std::string(call)); }

 private:
  Log& log_;
  std::string name_;
};

class FakeLabel final : public Label, FakeControl {
 public:
  using FakeControl::FakeControl;
  std::string Caption() const override { return caption_; }
  void SetCaption(std::string_view caption) override {
    caption_ = caption;
    Record("caption " + caption_);
  }

 private:
  std::string caption_;
};

class FakeButton final : public Button, FakeControl {
 public:
  using FakeControl::FakeControl;
  void SetEnabled(bool enabled) override { Record(enabled ? "enabled" : "disabled"); }
  void SetShown(bool shown) override { Record(shown ? "shown" : "hidden"); }
};

class FakeEdit final : public Edit, FakeControl {
 public:
  using FakeControl::FakeControl;
  std::string Text() const override { return text_; }
  void SetText(std::string_view text) override {
    text_ = text;
    Record("text " + text_);
  }

 private:
  std::string text_;
};

class FakeList final : public DropDownList, FakeControl {
 public:
  using FakeControl::FakeControl;
  void SetEnabled(bool enabled) override { Record(enabled ? "enabled" : "disabled"); }
  int ItemIndex() const override { return index_; }
  void SetItemIndex(int index) override {
    index_ = index;
    Record("index " + std::to_string(index));
  }
  void SetItems(const std::vector<std::string>& items) override {
    index_ = -1;
    Record("items " + std::to_string(items.size()));
  }
  std::string Text() const override { return {}; }

 private:
  int index_ = -1;
};

class FakeScrollBar final : public ScrollBar, FakeControl {
 public:
  using FakeControl::FakeControl;
  int Position() const override { return position_; }
  void SetPosition(int position) override {
    position_ = position;
    Record("position " + std::to_string(position));
  }
  void SetMax(int max) override { Record("max " + std::to_string(max)); }

 private:
  int position_ = 0;
};

class FakeTimer final : public Timer, FakeControl {
 public:
  using FakeControl::FakeControl;
  void Start() override { Record("started"); }
  void Stop() override { Record("stopped"); }
};

// Every control of FormControls as a fake that writes to log.
class FakeForm {
 public:
  FakeForm() {
    FormControls& c = controls;
    c.CBConnects = Make<FakeList>(lists_, "CBConnects");
    c.BuConnect = Make<FakeButton>(buttons_, "BuConnect");
    c.LaMName = Make<FakeLabel>(labels_, "LaMName");
    c.LaVer = Make<FakeLabel>(labels_, "LaVer");
    c.LaLength = Make<FakeLabel>(labels_, "LaLength");
    c.LaWidth = Make<FakeLabel>(labels_, "LaWidth");
    c.LaForce = Make<FakeLabel>(labels_, "LaForce");
    c.SBForce = Make<FakeScrollBar>(bars_, "SBForce");
    c.CBOffset = Make<FakeList>(lists_, "CBOffset");
    c.CBMedia = Make<FakeList>(lists_, "CBMedia");
    c.CBWeight = Make<FakeList>(lists_, "CBWeight");
    c.CBUnroll = Make<FakeList>(lists_, "CBUnroll");
    c.CBAccel = Make<FakeList>(lists_, "CBAccel");
    c.CBSmooth = Make<FakeList>(lists_, "CBSmooth");
    c.BuUpdate = Make<FakeButton>(buttons_, "BuUpdate");
    c.EdTestDraw_X = Make<FakeEdit>(edits_, "EdTestDraw_X");
    c.EdTestDraw_Y = Make<FakeEdit>(edits_, "EdTestDraw_Y");
    c.BuScale1 = Make<FakeButton>(buttons_, "BuScale1");
    c.EdMeasure_x = Make<FakeEdit>(edits_, "EdMeasure_x");
    c.EdMeasure_y = Make<FakeEdit>(edits_, "EdMeasure_y");
    c.BuScale2 = Make<FakeButton>(buttons_, "BuScale2");
    c.LaDOVOV_X_Offset = Make<FakeLabel>(labels_, "LaDOVOV_X_Offset");
    c.EdDOVOV_X_Offset = Make<FakeEdit>(edits_, "EdDOVOV_X_Offset");
    c.LaDOVOV_Y_Offset = Make<FakeLabel>(labels_, "LaDOVOV_Y_Offset");
    c.EdDOVOV_Y_Offset = Make<FakeEdit>(edits_, "EdDOVOV_Y_Offset");
    c.BuDOVOVUpdate = Make<FakeButton>(buttons_, "BuDOVOVUpdate");
    c.LaSpeed = Make<FakeLabel>(labels_, "LaSpeed");
    c.LaOffset = Make<FakeLabel>(labels_, "LaOffset");
    c.LaAccel = Make<FakeLabel>(labels_, "LaAccel");
    c.LaSmooth = Make<FakeLabel>(labels_, "LaSmooth");
    c.LaUnroll = Make<FakeLabel>(labels_, "LaUnroll");
    c.LaMedia = Make<FakeLabel>(labels_, "LaMedia");
    c.LaWeight = Make<FakeLabel>(labels_, "LaWeight");
    c.LaXScale = Make<FakeLabel>(labels_, "LaXScale");
    c.LaYScale = Make<FakeLabel>(labels_, "LaYScale");
    c.LaCName = Make<FakeLabel>(labels_, "LaCName");
    c.LaDate = Make<FakeLabel>(labels_, "LaDate");
    c.LaTime = Make<FakeLabel>(labels_, "LaTime");
    c.KRSOFFSET_outputevalue = Make<FakeLabel>(labels_, "KRSOFFSET_outputevalue");
    c.Timer1 = Make<FakeTimer>(timers_, "Timer1");
    c.Timer2 = Make<FakeTimer>(timers_, "Timer2");
    c.Timer3 = Make<FakeTimer>(timers_, "Timer3");
  }

  // The position in log of the first call that starts with text; log.size() when none does.
  std::size_t IndexOf(std::string_view text) const {
    const auto found = std::find_if(
        log.begin(), log.end(), [text](const std::string& call) { return call.starts_with(text); });
    return static_cast<std::size_t>(found - log.begin());
  }

  Log log;
  FormControls controls;

 private:
  template <typename Fake>
  Fake* Make(std::deque<Fake>& store, const char* name) {
    return &store.emplace_back(log, name);
  }

  std::deque<FakeLabel> labels_;
  std::deque<FakeButton> buttons_;
  std::deque<FakeEdit> edits_;
  std::deque<FakeList> lists_;
  std::deque<FakeScrollBar> bars_;
  std::deque<FakeTimer> timers_;
};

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
