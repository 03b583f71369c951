// The registration-mark offset adjustment: the ".D6" command from the offsets shown and the
// adjustments typed, and the spinners' edit texts.
//
// Pure functions, callable from any thread. Offsets travel in plotter units (40 per mm); the
// window shows and takes millimetres.
#pragma once

#include <string>
#include <string_view>

namespace kolt2 {

// "\x1B.D6;<x>;<y>:" with both offsets (plotter units) as number texts ("13", "-4", "0.4").
// A non-finite offset raises FloatingPointError.
std::string MarkOffsetCommand(double xUnits, double yUnits);

struct MarkOffsetUpdate {
  double markXOffset = 0;  // new MarkXOffset, plotter units
  double markYOffset = 0;  // new MarkYOffset
  std::string command;     // the ".D6" command; also the text of KRSOFFSET_outputevalue
};

// "DOVOV Offset Update": reads, in this order, the X adjustment (EdDOVOV_X_Offset), the Y
// adjustment (EdDOVOV_Y_Offset), the current X offset (caption of LaDOVOV_X_Offset) and the
// current Y offset (LaDOVOV_Y_Offset), each in millimetres, each times 40; the new offsets are
// adjustment + current. The current offsets come from the labels, as the user sees them, not
// from MarkXOffset/MarkYOffset.
//
// The first text that is not a number raises its ConversionError; a value too large for a double
// raises FloatingPointError. Either way nothing is returned, so the caller writes nothing, keeps
// MarkXOffset/MarkYOffset and does not reconnect. On success the caller stores the offsets, shows
// the command, writes it, writes the closing command "\x1B.C1;0;:" in a write of its own, and runs
// the Connect handler.
MarkOffsetUpdate PlanMarkOffsetUpdate(std::string_view xAdjustText, std::string_view yAdjustText,
                                      std::string_view xLabelText, std::string_view yLabelText);

// The text UpDown1/UpDown2 put into their edit for the position a step leads to: the number text
// of position x 0.025 ("0.025", "-0.075", "0"; "2.525" and "-2.525" one step beyond the ends).
std::string SpinnerEditText(int newPosition);

}  // namespace kolt2
