// Writing the cutting settings: the setting command, the blade-force code and the eight writes
// that "Update" makes, plus the blade offset that an edited CBOffset text stands for.
//
// Pure functions, callable from any thread. The window writes each returned command with a
// WriteToMachine call of its own, in the order returned.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolt2 {

// "\x1B.C1;<setting>;<value>:" with both numbers as plain decimal integers ("-1" for a list
// without a current item).
std::string SettingCommand(int setting, std::int32_t value);

// The code written for setting 22 from SBForce's position in grams. Low-force models take the
// position itself; the others take the position x 0.64 rounded to the nearest whole number,
// computed in integers as (32 p + 25) / 50 (toward zero), which equals truncating
// p x 0.0025 x 256 + 0.5 for every whole p. No overflow for any 32-bit position.
std::int32_t ForceCode(std::int32_t position, bool lowForceModel);

// The window's state that "Update" writes: the current index of each list (-1 when no item is
// current; sent as it is) and SBForce's position.
struct SettingsSelection {
  int offsetIndex = -1;   // CBOffset, setting 16
  int weightIndex = -1;   // CBWeight, setting 17
  int accelIndex = -1;    // CBAccel, setting 18
  int smoothIndex = -1;   // CBSmooth, setting 19
  int unrollIndex = -1;   // CBUnroll, setting 20
  int mediaIndex = -1;    // CBMedia, setting 21 (written even while the list is disabled)
  int forcePosition = 5;  // SBForce, setting 22 as its force code
};

// The eight writes of "Update", in order: settings 16 to 21, setting 22 with the force code for
// modelName (IsLowForceModel decides the rule; an empty name takes the 0.64 rule), and the closing
// command "\x1B.C1;0;:".
std::array<std::string, 8> SettingsUpdateCommands(const SettingsSelection& selection,
                                                  std::string_view modelName);

// The blade offset in micrometres that CBOffset's text stands for: the text read as millimetres,
// times 1000 ("0.275" gives 275). A text that is not a number raises ConversionError, a result
// too large for a double FloatingPointError; the caller's BladeOffset is then left alone.
double BladeOffsetFromText(std::string_view text);

}  // namespace kolt2
