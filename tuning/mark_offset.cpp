/*
 * Turns millimetre texts into plotter units, adds adjustment and current offset on each axis, and
 * formats the two sums as one command. Parsing, scaling and adding can throw, and all three are
 * finished before the command is built.
 */
#include "tuning/mark_offset.h"

#include "exchange/number_text.h"
#include "tuning/arithmetic.h"

namespace kolt2 {

namespace {

constexpr double kUnitsPerMillimetre = 40;
constexpr double kMillimetresPerStep = 0.025;

double ReadUnits(std::string_view millimetres) {
  return CheckedProduct(ParseNumber(millimetres), kUnitsPerMillimetre);
}

}  // namespace

std::string MarkOffsetCommand(double xUnits, double yUnits) {
  return "\x1B.D6;" + FormatNumber(xUnits) + ";" + FormatNumber(yUnits) + ":";
}

MarkOffsetUpdate PlanMarkOffsetUpdate(std::string_view xAdjustText, std::string_view yAdjustText,
                                      std::string_view xLabelText, std::string_view yLabelText) {
  // Separate statements fix the reading order, and with it which bad text is reported first.
  const double xAdjust = ReadUnits(xAdjustText);
  const double yAdjust = ReadUnits(yAdjustText);
  const double xCurrent = ReadUnits(xLabelText);
  const double yCurrent = ReadUnits(yLabelText);
  MarkOffsetUpdate update;
  // Example: adjustment "0.1" and label "0.25" become 4 and 10 units, so 14 is sent.
  update.markXOffset = CheckedSum(xAdjust, xCurrent);
  update.markYOffset = CheckedSum(yAdjust, yCurrent);
  update.command = MarkOffsetCommand(update.markXOffset, update.markYOffset);
  return update;
}

std::string SpinnerEditText(int newPosition) {
  return FormatNumber(newPosition * kMillimetresPerStep);
}

}  // namespace kolt2
