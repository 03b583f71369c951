// What the machine reported, as the window holds it.
#pragma once

#include <cstdint>
#include <string>

namespace kolt2 {

struct MachineStatus {
  double PaperLength = 0;  // mm, X extent of the hard-clip area
  double PaperWidth = 0;   // mm, Y extent
  double VectorSpeed = 0;
  double BladeForce = 0;   // grams
  double BladeOffset = 0;  // micrometres (175 stands for 0.175 mm)
  double VectorQuality = 0;
  double VectorSmooth = 0;
  double AutoUnroll = 0;
  double MediaType = 0;
  double XScale = 0;
  double YScale = 0;
  double MarkXOffset = 0;  // plotter units of 0.025 mm
  double MarkYOffset = 0;
  std::int32_t IdentityReceived = 0;
  std::string CName;
  std::string ModelName;
  std::string VersionText;
  std::string DateText;
  std::string TimeText;
};

}  // namespace kolt2
