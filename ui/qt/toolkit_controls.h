// The Qt back-end of the toolkit interface (window/toolkit.h): the window's Qt controls, as the
// handlers written against that interface see them. Window thread only.
#pragma once

#include <memory>
#include <vector>

#include "window/form_controls.h"

namespace kolt2::ui {

class BuiltControls;
class Timer;

class ToolkitControls {
 public:
  // Over the controls built from the layout table and the window's three timers; all of them
  // must outlive this.
  ToolkitControls(const BuiltControls& built, Timer& timer1, Timer& timer2, Timer& timer3);

  const window::FormControls& Controls() const { return controls_; }

 private:
  std::vector<std::shared_ptr<void>> owned_;
  window::FormControls controls_;
};

}  // namespace kolt2::ui
