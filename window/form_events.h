// Which control event runs which handler. Every toolkit back-end reports its controls' events to
// the window (TMainForm_::Raise), which runs the handler this one table names, so a click, a page
// turn or a timer tick runs the same handler whichever toolkit delivered it, and no back-end
// decides that for itself. The handlers are TMainForm_'s (window/main_form.h), declared there
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kolt2 {
class TMainForm_;
}

namespace kolt2::window {

enum class ControlEvent {
  Click,       // a button pressed
  DropDown,    // a drop-down list about to open
  Change,      // a list's selection or typed text, or a scroll bar's position
  PageChange,  // the user turned the page
  Step,        // a spinner about to step, with the position the step leads to
  Tick,        // a timer's interval elapsed
};

struct EventRoute {
  // The control's name in the layout table, or the timer's.
  std::string_view control;
  ControlEvent event = ControlEvent::Click;
  // Set for every event but Step.
  void (TMainForm_::*handler)() = nullptr;
  // Set for Step only.
  void (TMainForm_::*stepHandler)(std::int16_t) = nullptr;
};

// Every event of the main window that runs a handler; no other control has one.
std::span<const EventRoute> MainFormEvents();

// The route of this event of the named control; null when it runs no handler.
const EventRoute* FindRoute(std::string_view control, ControlEvent event);

// The handler's name, made as every handler's is: the control's name and the event's
// ("BuConnectClick", "CBConnectsDropDown", "TSSettingChange", "UpDown1ChangingEx", "Timer1Timer").
std::string HandlerName(const EventRoute& route);

// Where a back-end's controls report what was done with them: the user's clicks, choices, typing,
// steps and page turns, code's moves of a scroll bar, and the timers' ticks. value is the
// position a Step leads to, 0 otherwise. Window thread only.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Raise(std::string_view control, ControlEvent event, int value) = 0;
};

}  // namespace kolt2::window
