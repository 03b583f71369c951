// The handlers, and parts of handlers, that only move controls: written against the toolkit
// interface, so every back-end runs the same code. Window thread only.
#pragma once

#include "window/form_controls.h"

namespace kolt2 {
struct StatusDisplayPlan;
}

namespace kolt2::window {

// Every page turn by the user puts the six edits of "Adjust" back to their start texts, in the
// order the window has always set them; nothing else is touched.
void TSSettingChange(const FormControls& controls);

// Enables all five action buttons, whichever was pressed and whatever else had disabled them, and
// stops Timer3. Visibility is left as it is, so a hidden "DOVOV Offset Update" stays hidden.
void Timer3Timer(const FormControls& controls);

// Shows what a status display step computed (Timer1's tick): the model's adaptation first, then
// the captions, then the lists and the scroll bar.
void ApplyStatusDisplay(const FormControls& controls, const StatusDisplayPlan& plan);

}  // namespace kolt2::window
