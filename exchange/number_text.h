// Number texts: how the tool writes numbers into commands and labels, and how it reads the
// numbers that the machine and the user give it. None of this depends on the user's locale.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/message.h"

namespace kolt2 {

// A text that is not a decimal number. The message is "'<text>' is not a valid floating point
// value".
class ConversionError : public MessageError {
 public:
  explicit ConversionError(std::string_view text);
};

// A floating-point fault that C++ does not trap by itself ("Floating point division by zero",
// "Invalid floating point operation").
class FloatingPointError : public MessageError {
 public:
  explicit FloatingPointError(TextId text) : MessageError(text) {}
};

inline constexpr TextId kDivisionByZero = Translatable("Floating point division by zero");
inline constexpr TextId kInvalidOperation = Translatable("Invalid floating point operation");

// 15 significant digits, no trailing zeros, no point for whole values, "E" notation outside
// [1E-4, 1E15). A non-finite value raises FloatingPointError(kInvalidOperation).
std::string FormatNumber(double value);

// Decimal integer text: digits with a leading "-" when negative.
std::string FormatInteger(std::int64_t value);

// Reads a number: optional blanks, optional sign, digits with an optional point and further
// digits, an optional exponent, optional blanks. Anything else, the empty text included, and
// any magnitude beyond the range of a double, raises ConversionError.
double ParseNumber(std::string_view text);

// Quotient a / b with the faults that a Pascal-style runtime would raise instead of giving
// infinity or NaN: b == 0 raises kDivisionByZero, 0 / 0 raises kInvalidOperation.
double CheckedDivide(double a, double b);

// Truncates toward zero to a 32-bit integer. Returns false (and leaves *out alone) when the
// value is not finite or does not fit.
bool TruncateToInt32(double value, std::int32_t* out);

}  // namespace kolt2
