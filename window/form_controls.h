// The window's controls as the handlers see them: through the toolkit interface
// (window/toolkit.h), named as in the layout table. A back-end fills one of these with its own
// controls; tests fill it with fakes. Every pointer is set and outlives the handlers' use.
#pragma once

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

}  // namespace kolt2::window
