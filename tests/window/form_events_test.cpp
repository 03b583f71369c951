// The event table that every toolkit back-end routes through: each route must land on a control
// of the layout that can raise that event, and must run the handler it names. A route that fits
// no control would leave a button dead in one back-end while the other works.
#include "window/form_events.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "window/layout.h"

namespace kolt2::window {
namespace {

// Records each handler run, with the spinner's value.
class RecordingEvents final : public FormEvents {
 public:
  std::vector<std::string> runs;

  void CBConnectsDropDown() override { runs.push_back("CBConnectsDropDown"); }
  void CBConnectsChange() override { runs.push_back("CBConnectsChange"); }
  void BuConnectClick() override { runs.push_back("BuConnectClick"); }
  void TSSettingChange() override { runs.push_back("TSSettingChange"); }
  void SBForceChange() override { runs.push_back("SBForceChange"); }
  void CBOffsetChange() override { runs.push_back("CBOffsetChange"); }
  void BuUpdateClick() override { runs.push_back("BuUpdateClick"); }
  void BuScale1Click() override { runs.push_back("BuScale1Click"); }
  void BuScale2Click() override { runs.push_back("BuScale2Click"); }
  void UpDown1ChangingEx(std::int16_t v) override {
    runs.push_back("UpDown1ChangingEx(" + std::to_string(v) + ")");
  }
  void UpDown2ChangingEx(std::int16_t v) override {
    runs.push_back("UpDown2ChangingEx(" + std::to_string(v) + ")");
  }
  void BuDOVOVUpdateClick() override { runs.push_back("BuDOVOVUpdateClick"); }
  void Timer1Timer() override { runs.push_back("Timer1Timer"); }
  void Timer2Timer() override { runs.push_back("Timer2Timer"); }
  void Timer3Timer() override { runs.push_back("Timer3Timer"); }
};

TEST(MainFormEventsTest, EveryRouteLandsOnALayoutControlThatRaisesItsEvent) {
  std::map<std::string_view, ControlKind> kinds;
  for (const ControlRow& row : MainFormLayout().controls)
    if (!row.name.empty()) kinds[row.name] = row.kind;
  const std::set<std::string_view> timers = {"Timer1", "Timer2", "Timer3"};

  std::set<std::pair<std::string_view, ControlEvent>> seen;
  for (const EventRoute& route : MainFormEvents()) {
    SCOPED_TRACE(std::string(route.control));
    EXPECT_TRUE(seen.insert({route.control, route.event}).second) << "routed twice";
    EXPECT_EQ(route.stepHandler != nullptr, route.event == ControlEvent::Step);
    EXPECT_EQ(route.handler != nullptr, route.event != ControlEvent::Step);
    if (route.event == ControlEvent::Tick) {
      EXPECT_TRUE(timers.contains(route.control));
      continue;
    }
    ASSERT_TRUE(kinds.contains(route.control)) << "not in the layout";
    const ControlKind kind = kinds.at(route.control);
    switch (route.event) {
      case ControlEvent::Click:
        EXPECT_EQ(kind, ControlKind::Button);
        break;
      case ControlEvent::DropDown:
        EXPECT_EQ(kind, ControlKind::DropDownList);
        break;
      case ControlEvent::Change:
        EXPECT_TRUE(kind == ControlKind::DropDownList || kind == ControlKind::ScrollBar);
        break;
      case ControlEvent::PageChange:
        EXPECT_EQ(kind, ControlKind::PageControl);
        break;
      case ControlEvent::Step:
        EXPECT_EQ(kind, ControlKind::UpDown);
        break;
      case ControlEvent::Tick:
        break;
    }
  }
  // Every button has a click handler; no label, edit or page has any.
  for (const auto& [name, kind] : kinds) {
    if (kind == ControlKind::Button) {
      EXPECT_TRUE(seen.contains({name, ControlEvent::Click})) << name;
    }
  }
}

TEST(MainFormEventsTest, RunCallsTheHandlerNamedAfterTheControlAndEvent) {
  RecordingEvents events;
  for (const EventRoute& route : MainFormEvents()) RunRoute(route, events, -7);
  const std::vector<std::string> expected = {
      "CBConnectsDropDown",    "CBConnectsChange",      "BuConnectClick",
      "TSSettingChange",       "SBForceChange",         "CBOffsetChange",
      "BuUpdateClick",         "BuScale1Click",         "BuScale2Click",
      "UpDown1ChangingEx(-7)", "UpDown2ChangingEx(-7)", "BuDOVOVUpdateClick",
      "Timer1Timer",           "Timer2Timer",           "Timer3Timer"};
  EXPECT_EQ(events.runs, expected);
}

}  // namespace
}  // namespace kolt2::window
