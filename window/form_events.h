// Which control event runs which handler. Every toolkit back-end routes its controls' events
// through this one table, so a click, a page turn or a timer tick runs the same handler whichever
// toolkit delivered it, and no back-end decides that for itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kolt2::window {

// The window's handlers, one per control event, named control plus event. Window thread only.
class FormEvents {
 public:
  virtual ~FormEvents() = default;

  virtual void CBConnectsDropDown() = 0;
  virtual void CBConnectsChange() = 0;
  virtual void BuConnectClick() = 0;
  virtual void TSSettingChange() = 0;
  virtual void SBForceChange() = 0;
  virtual void CBOffsetChange() = 0;
  virtual void BuUpdateClick() = 0;
  virtual void BuScale1Click() = 0;
  virtual void BuScale2Click() = 0;
  virtual void UpDown1ChangingEx(std::int16_t NewValue) = 0;
  virtual void UpDown2ChangingEx(std::int16_t NewValue) = 0;
  virtual void BuDOVOVUpdateClick() = 0;
  virtual void Timer1Timer() = 0;
  virtual void Timer2Timer() = 0;
  virtual void Timer3Timer() = 0;
};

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
  void (FormEvents::*handler)() = nullptr;
  // Set for Step only.
  void (FormEvents::*stepHandler)(std::int16_t) = nullptr;
};

// Every event of the main window that runs a handler; no other control has one.
std::span<const EventRoute> MainFormEvents();

// Runs the route's handler on events. value is the Step's new position and unused otherwise.
void RunRoute(const EventRoute& route, FormEvents& events, std::int16_t value = 0);

}  // namespace kolt2::window
