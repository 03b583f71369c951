#include "tuning/arithmetic.h"

#include <cmath>

#include "exchange/number_text.h"

namespace kolt2 {

namespace {

double Finite(double result) {
  if (std::isinf(result)) throw FloatingPointError(kOverflow);
  if (std::isnan(result)) throw FloatingPointError(kInvalidOperation);
  return result;
}

}  // namespace

double CheckedProduct(double a, double b) {
  return Finite(a * b);
}

double CheckedSum(double a, double b) {
  return Finite(a + b);
}

std::int32_t TruncateForCommand(double value, const std::string& what) {
  std::int32_t result = 0;
  if (TruncateToInt32(value, &result)) return result;
  std::string message = what;
  if (std::isfinite(value)) message += " (" + FormatNumber(std::trunc(value)) + ")";
  message +=
      " is outside the range the machine accepts (-2147483648 to 2147483647). Nothing was sent; "
      "please check the values entered.";
  throw CommandRangeError(message);
}

}  // namespace kolt2
