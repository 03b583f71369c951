// A simulated machine whose every displayed value differs from the simulator's defaults, so that
// a value a test sees can only have come from this machine: shared by the window, kolt2ctl and
// the Windows journeys.
#pragma once

#include <string>

#include "sim/machine.h"

namespace kolt2::test {

inline sim::MachineState DistinctState(const std::string& model) {
  sim::MachineState state;
  state.hard_clip = {0, 0, 12345, 67890};
  state.settings = {/*speed*/ 20, /*force*/ 150, /*offset*/ 275, /*quality*/ 3,
                    /*smooth*/ 0, /*unroll*/ 1,  /*media*/ 3};
  state.x_scale = 10012.5;
  state.y_scale = 9987;
  state.mark_x = 40;
  state.mark_y = -12;
  state.identity = {"KOLTC", model, "V3.01", "2023/11/02", "08:15:42"};
  return state;
}

}  // namespace kolt2::test
