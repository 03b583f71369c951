// Arithmetic shared by the tuning commands. C++ does not trap floating-point faults, so the
// faults that a number typed by the user can cause are detected here and raised as errors, and
// no double is ever cast to an integer it does not fit.
#pragma once

#include <cstdint>

#include "common/message.h"

namespace kolt2 {

inline constexpr TextId kOverflow = Translatable("Floating point overflow");

// An integer that a command would carry lies outside the 32-bit range the machine takes.
// Raised before anything is written; the message names the value and what to do.
class CommandRangeError : public MessageError {
 public:
  using MessageError::MessageError;
};

// What a value out of range is told as: with the value, whose number text fills the pattern's
// placeholder, and without it, for a value that is not finite.
struct OutOfRangeWording {
  TextId withValue;
  TextId withoutValue;
};

// a x b and a + b for finite operands. A result too large for a double raises
// FloatingPointError(kOverflow).
double CheckedProduct(double a, double b);
double CheckedSum(double a, double b);

// The value truncated toward zero as a 32-bit integer. When it does not fit (or is not finite)
// raises CommandRangeError with the wording's message, e.g. "The new X scale factor (3E10) is
// outside the range the machine accepts ...".
std::int32_t TruncateForCommand(double value, const OutOfRangeWording& wording);

}  // namespace kolt2
