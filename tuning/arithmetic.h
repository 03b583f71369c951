// Arithmetic shared by the tuning commands. C++ does not trap floating-point faults, so the
// faults that a number typed by the user can cause are detected here and raised as errors, and
// no double is ever cast to an integer it does not fit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kolt2 {

inline constexpr const char* kOverflow = "Floating point overflow";

// An integer that a command would carry lies outside the 32-bit range the machine takes.
// Raised before anything is written; the message names the value and what to do.
class CommandRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// a x b and a + b for finite operands. A result too large for a double raises
// FloatingPointError(kOverflow).
double CheckedProduct(double a, double b);
double CheckedSum(double a, double b);

// The value truncated toward zero as a 32-bit integer. When it does not fit (or is not finite)
// raises CommandRangeError with a message that starts with `what`, e.g. "The new X scale
// factor".
std::int32_t TruncateForCommand(double value, const std::string& what);

}  // namespace kolt2
