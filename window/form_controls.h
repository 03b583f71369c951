// The window's controls as the handlers see them: through the toolkit interface
// (window/toolkit.h), named as in the layout table. Each member is bound by its row of the layout
// table (window/layout.h), which is the one place that names it for every back-end: a back-end
// makes a control for each row and hands it to Bind, and tests bind fakes the same way. Every
// pointer is set and outlives the handlers' use.
#pragma once

#include <variant>

#include "window/toolkit.h"

namespace kolt2::window {

struct FormControls {
  // ---- top strip ----
  DropDownList* CBConnects = nullptr;
  Button* BuConnect = nullptr;
  Label* LaMName = nullptr;
  Label* LaVer = nullptr;

  // ---- page "Setting" ----
  Label* LaLength = nullptr;
  Label* LaWidth = nullptr;
  Label* LaForce = nullptr;
  ScrollBar* SBForce = nullptr;
  DropDownList* CBOffset = nullptr;
  DropDownList* CBMedia = nullptr;
  DropDownList* CBWeight = nullptr;
  DropDownList* CBUnroll = nullptr;
  DropDownList* CBAccel = nullptr;
  DropDownList* CBSmooth = nullptr;
  Button* BuUpdate = nullptr;

  // ---- page "Adjust" ----
  Edit* EdTestDraw_X = nullptr;
  Edit* EdTestDraw_Y = nullptr;
  Button* BuScale1 = nullptr;
  Edit* EdMeasure_x = nullptr;
  Edit* EdMeasure_y = nullptr;
  Button* BuScale2 = nullptr;
  Label* LaDOVOV_X_Offset = nullptr;
  Edit* EdDOVOV_X_Offset = nullptr;
  Label* LaDOVOV_Y_Offset = nullptr;
  Edit* EdDOVOV_Y_Offset = nullptr;
  Button* BuDOVOVUpdate = nullptr;

  // ---- hidden status fields ----
  Label* LaSpeed = nullptr;
  Label* LaOffset = nullptr;
  Label* LaAccel = nullptr;
  Label* LaSmooth = nullptr;
  Label* LaUnroll = nullptr;
  Label* LaMedia = nullptr;
  Label* LaWeight = nullptr;
  Label* LaXScale = nullptr;
  Label* LaYScale = nullptr;
  Label* LaCName = nullptr;
  Label* LaDate = nullptr;
  Label* LaTime = nullptr;
  Label* KRSOFFSET_outputevalue = nullptr;

  // ---- timers ----
  Timer* Timer1 = nullptr;
  Timer* Timer2 = nullptr;
  Timer* Timer3 = nullptr;
};

// A row's member of FormControls, of the interface that the row's kind of control implements;
// none for the rows that no handler reaches (captions, pages, the page control, the spinners).
using ControlMember =
    std::variant<std::monostate, Label * FormControls::*, Button * FormControls::*,
                 Edit * FormControls::*, DropDownList * FormControls::*,
                 ScrollBar * FormControls::*, Timer * FormControls::*>;

// Sets member to control. Raises std::logic_error when control does not implement the member's
// interface (or is null), which is a fault of the back-end that made it; does nothing for no
// member.
void Bind(FormControls& controls, const ControlMember& member, Control* control);

}  // namespace kolt2::window
