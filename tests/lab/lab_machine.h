// The cutter that the lab's kolt2ctl tests serve, and what kolt2ctl reads from it.
#pragma once

#include <string>
#include <vector>

#include "sim/machine.h"

namespace kolt2::lab {

// A low-force model with the mark sensor, so that every command has something to do; every
// value differs from the simulator's defaults except the media type, which a low-force model's
// restore leaves as the cutter has it. The model's name ends with the transport.
inline sim::MachineState LabMachine(const std::string& transport) {
  sim::MachineState state;
  state.hard_clip = {0, 0, 24680, 13570};
  state.settings = {sim::kLightMediaSpeed, 120, 275, 3, 0, 1, 1};
  state.x_scale = 9987;
  state.y_scale = 10012;
  state.mark_x = 40;
  state.mark_y = -12;
  state.identity.model = "Marten 24 QV lab " + transport;
  state.identity.version = "V9.87";
  return state;
}

// What `kolt2ctl status` shows of it, the model aside.
inline const std::vector<std::string>& LabMachineStatusLines() {
  static const std::vector<std::string> lines = {
      "paperLength: 617 mm",  "paperWidth: 339.25 mm", "speed: 40 (Light)", "force: 120 g",
      "offset: 0.275 mm",     "quality: Draft",        "smooth: Disable",   "unroll: Enable",
      "media: Roll",          "xScale: 9987",          "yScale: 10012",     "markXOffset: 1 mm",
      "markYOffset: -0.3 mm", "version: V9.87"};
  return lines;
}

// The queries of a Connect to a model with the mark sensor.
inline const std::vector<std::string>& ConnectQueries() {
  static const std::vector<std::string> queries = {"OH;",
                                                   "\x1B.R1:", "\x1B.R3:", "\x1B.R4:", "\x1B.R5:"};
  return queries;
}

}  // namespace kolt2::lab
