// The scaling test and the calibration: the HP-GL test square, the check of the measured sizes
// against the test sizes, and the ".C6" text that writes new scale factors.
//
// Pure functions, callable from any thread. Sizes are millimetres as the user typed them; one
// millimetre is 40 plotter units. Every function raises before it returns a text, so a caller
// that writes only what is returned writes nothing on an error.
#pragma once

#include <string>
#include <string_view>

#include "common/message.h"

namespace kolt2 {

// The test square for the texts of EdTestDraw_X and EdTestDraw_Y, read in that order (a bad X
// text is reported even when Y is bad too; ConversionError). With DX = X x 40 and DY = Y x 40 as
// number texts:
//   "VS30;SP1;PR;PU0,0;PD0,0,<DX>,0,0,<DY>,-<DX>,0,0,-<DY>;PU;"
// For a negative size the return legs carry the negated value's number text rather than a second
// minus sign, so "--" never reaches the machine and the square is drawn toward -X / -Y.
// A size whose product overflows raises FloatingPointError.
std::string TestSquareText(std::string_view xText, std::string_view yText);

// The four sizes of the "Adjust" page, in millimetres.
struct ScaleSizes {
  double testX = 0;
  double testY = 0;
  double measuredX = 0;
  double measuredY = 0;
};

// Reads EdTestDraw_X, EdTestDraw_Y, EdMeasure_x and EdMeasure_y in that order; the first text
// that is not a number raises its ConversionError.
ScaleSizes ReadScaleSizes(std::string_view testXText, std::string_view testYText,
                          std::string_view measuredXText, std::string_view measuredYText);

// Shown, and nothing sent, when the sizes fail the band. The band is 5 % either way; the text's
// "3%" is what users of the machine know and stays as it is.
inline constexpr TextId kCalibrationBandMessage = Translatable(
    "The actual output size should not differ from the test plot size by over 3%.Please check "
    "and enter the actual output size again.");

// True when 0.95 < test / measured < 1.05 on both axes (strict bounds). The X ratio is computed
// first. A measured size of 0 raises FloatingPointError "Floating point division by zero", and
// 0 / 0 "Invalid floating point operation". A test size of 0 gives the ratio 0 and fails.
bool SizesWithinBand(const ScaleSizes& sizes);

// The calibration text written in one write:
//   "\x1B.C6;1;<NX>:\x1B.C6;0;<NY>:\x1B.C1;0;:\x1B.C6;2;:PD;PU;"
// with NX = measured X / test X x xScale and NY likewise, each truncated toward zero. A factor
// outside the 32-bit range raises CommandRangeError (X is checked first); a test size of 0
// raises FloatingPointError.
std::string CalibrationText(const ScaleSizes& sizes, double xScale, double yScale);

}  // namespace kolt2
