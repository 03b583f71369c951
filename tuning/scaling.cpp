/*
 * Builds two plotter texts from sizes in millimetres. The test square goes straight from two typed
 * texts to its drawing commands. Calibration takes three steps that share one ScaleSizes: read the
 * four texts, compare the ratios with the band, then compute the new factors. The last step does
 * not test the band itself, so the caller must do that first.
 */
#include "tuning/scaling.h"

#include <cstdint>

#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "tuning/arithmetic.h"

namespace kolt2 {

namespace {

constexpr double kUnitsPerMillimetre = 40;

// The leg back along an axis: "-" in front of the forward leg's text, except that a text that
// already starts with "-" (a negative size) loses its sign instead.
std::string Negated(const std::string& text) {
  // Works on the text alone: "400" becomes "-400", and "-400" becomes "400".
  if (!text.empty() && text.front() == '-') return text.substr(1);
  return "-" + text;
}

bool InBand(double ratio) {
  return ratio > 0.95 && ratio < 1.05;
}

constexpr OutOfRangeWording kNewXFactorOutOfRange = {
    Translatable("The new X scale factor (%s) is outside the range the machine accepts "
                 "(-2147483648 to 2147483647). Nothing was sent; please check the values entered."),
    Translatable("The new X scale factor is outside the range the machine accepts (-2147483648 "
                 "to 2147483647). Nothing was sent; please check the values entered."),
};
constexpr OutOfRangeWording kNewYFactorOutOfRange = {
    Translatable("The new Y scale factor (%s) is outside the range the machine accepts "
                 "(-2147483648 to 2147483647). Nothing was sent; please check the values entered."),
    Translatable("The new Y scale factor is outside the range the machine accepts (-2147483648 "
                 "to 2147483647). Nothing was sent; please check the values entered."),
};

}  // namespace

std::string TestSquareText(std::string_view xText, std::string_view yText) {
  // Both texts are parsed before either product, so a bad Y text is reported ahead of an overflow
  // in X.
  const double x = ParseNumber(xText);
  const double y = ParseNumber(yText);
  const std::string dx = FormatNumber(CheckedProduct(x, kUnitsPerMillimetre));
  const std::string dy = FormatNumber(CheckedProduct(y, kUnitsPerMillimetre));
  std::string text = "VS30;SP1;PR;PU0,0;";
  // PR made the coordinates relative, so the four legs must cancel out: 10 by 5 mm gives 400,0,
  // 0,200, -400,0 and 0,-200, which ends at the start.
  text += "PD0,0,";
  text += dx + ",0,";
  text += "0," + dy + ",";
  text += Negated(dx) + ",0,";
  text += "0," + Negated(dy) + ";";
  text += "PU;";
  return text;
}

ScaleSizes ReadScaleSizes(std::string_view testXText, std::string_view testYText,
                          std::string_view measuredXText, std::string_view measuredYText) {
  ScaleSizes sizes;
  sizes.testX = ParseNumber(testXText);
  sizes.testY = ParseNumber(testYText);
  sizes.measuredX = ParseNumber(measuredXText);
  sizes.measuredY = ParseNumber(measuredYText);
  return sizes;
}

bool SizesWithinBand(const ScaleSizes& sizes) {
  // Both ratios are computed before either is judged, so a measured Y of 0 raises even when X
  // already fails. Test 100 against measured 104 gives about 0.96 and passes; against 106 it gives
  // about 0.94 and fails.
  const double rx = CheckedDivide(sizes.testX, sizes.measuredX);
  const double ry = CheckedDivide(sizes.testY, sizes.measuredY);
  return InBand(rx) && InBand(ry);
}

std::string CalibrationText(const ScaleSizes& sizes, double xScale, double yScale) {
  // Measured over test (the inverse of the check ratio), then times the scale: another order can
  // round to a different double and so truncate to a different factor.
  const double nx = CheckedDivide(sizes.measuredX, sizes.testX) * xScale;
  // Example: measured 129, test 128 and scale 1000 give 1007.8125, sent as 1007. The
  // multiplication is unchecked; an infinite or NaN product is refused by TruncateForCommand.
  const double ny = CheckedDivide(sizes.measuredY, sizes.testY) * yScale;
  const std::int32_t x = TruncateForCommand(nx, kNewXFactorOutOfRange);
  const std::int32_t y = TruncateForCommand(ny, kNewYFactorOutOfRange);
  std::string text;
  text += "\x1B.C6;1;" + FormatInteger(x) + ":";
  text += "\x1B.C6;0;" + FormatInteger(y) + ":";
  text += kClosingCommand;
  text += "\x1B.C6;2;:";
  text += "PD;PU;";
  return text;
}

}  // namespace kolt2
