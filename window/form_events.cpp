/*
 * Keeps the fixed table that pairs a control's name and event with a TMainForm_ member function,
 * and answers lookups from it. On and OnStep build the rows so that exactly one of the two handler
 * pointers is set, which tells a caller how to call it. HandlerName works from the control and
 * event alone and does not look at the pointers.
 */
#include "window/form_events.h"

#include <algorithm>

#include "window/main_form.h"

namespace kolt2::window {

namespace {

using E = ControlEvent;
using F = TMainForm_;

constexpr EventRoute On(std::string_view control, ControlEvent event, void (F::*handler)()) {
  return {control, event, handler, nullptr};
}

constexpr EventRoute OnStep(std::string_view control, void (F::*handler)(std::int16_t)) {
  return {control, ControlEvent::Step, nullptr, handler};
}

constexpr EventRoute kMainFormEvents[] = {
    On("CBConnects", E::DropDown, &F::CBConnectsDropDown),
    On("CBConnects", E::Change, &F::CBConnectsChange),
    On("BuConnect", E::Click, &F::BuConnectClick),
    On("TSSetting", E::PageChange, &F::TSSettingChange),
    On("SBForce", E::Change, &F::SBForceChange),
    On("CBOffset", E::Change, &F::CBOffsetChange),
    On("BuUpdate", E::Click, &F::BuUpdateClick),
    On("BuScale1", E::Click, &F::BuScale1Click),
    On("BuScale2", E::Click, &F::BuScale2Click),
    OnStep("UpDown1", &F::UpDown1ChangingEx),
    OnStep("UpDown2", &F::UpDown2ChangingEx),
    On("BuDOVOVUpdate", E::Click, &F::BuDOVOVUpdateClick),
    On("Timer1", E::Tick, &F::Timer1Timer),
    On("Timer2", E::Tick, &F::Timer2Timer),
    On("Timer3", E::Tick, &F::Timer3Timer),
};

}  // namespace

// The span views the constant table, so it stays valid for the whole run of the program.
std::span<const EventRoute> MainFormEvents() {
  return kMainFormEvents;
}

// Names are compared exactly, case included. The first match wins, so a second row for the same
// control and event would not be reached.
const EventRoute* FindRoute(std::string_view control, ControlEvent event) {
  const auto found = std::find_if(
      std::begin(kMainFormEvents), std::end(kMainFormEvents),
      [&](const EventRoute& route) { return route.control == control && route.event == event; });
  return found == std::end(kMainFormEvents) ? nullptr : &*found;
}

std::string HandlerName(const EventRoute& route) {
  std::string_view event;
  switch (route.event) {
    case E::Click:
      event = "Click";
      break;
    case E::DropDown:
      event = "DropDown";
      break;
    case E::Change:
    // Both events share one ending, so TSSetting with PageChange gives "TSSettingChange".
    case E::PageChange:
      event = "Change";
      break;
    case E::Step:
      event = "ChangingEx";
      break;
    case E::Tick:
      event = "Timer";
      break;
  }
  return std::string(route.control).append(event);
}

}  // namespace kolt2::window
