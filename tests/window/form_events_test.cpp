// The event table that every toolkit back-end routes through: each route must land on a control
// of the layout that can raise that event. A route that fits no control would leave a button dead
// in one back-end while the other works. Which handler each route runs is
// main_form_test.cpp's.
#include "window/form_events.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "window/layout.h"

namespace kolt2::window {
namespace {

TEST(MainFormEventsTest, EveryRouteLandsOnALayoutControlThatRaisesItsEvent) {
  std::map<std::string_view, ControlKind> kinds;
  for (const ControlRow& row : MainFormLayout().controls)
    if (!row.name.empty()) kinds[row.name] = row.kind;
  std::set<std::string_view> timers;
  for (const TimerRow& timer : MainFormLayout().timers) timers.insert(timer.name);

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
  // Every button has a click handler, and every timer a tick handler.
  for (const auto& [name, kind] : kinds) {
    if (kind == ControlKind::Button) {
      EXPECT_TRUE(seen.contains({name, ControlEvent::Click})) << name;
    }
  }
  for (const std::string_view timer : timers)
    EXPECT_TRUE(seen.contains({timer, ControlEvent::Tick})) << timer;
  // An event that no handler waits for finds no route.
  EXPECT_EQ(FindRoute("CBMedia", ControlEvent::Change), nullptr);
  EXPECT_EQ(FindRoute("BuConnect", ControlEvent::Change), nullptr);
  EXPECT_EQ(FindRoute("UpDown1", ControlEvent::Step)->control, "UpDown1");
}

}  // namespace
}  // namespace kolt2::window
