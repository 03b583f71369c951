/*
 * Works in plain double arithmetic and inspects the outcome: products and sums pass through one
 * check that throws on infinity or NaN, while truncation tests the fit first and picks its error
 * wording only on failure.
 */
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

std::int32_t TruncateForCommand(double value, const OutOfRangeWording& wording) {
  std::int32_t result = 0;
  if (TruncateToInt32(value, &result)) return result;
  // Infinities and NaN are turned away here, so FormatNumber below receives a finite value.
  if (!std::isfinite(value)) throw CommandRangeError(wording.withoutValue);
  throw CommandRangeError(Message(wording.withValue, {FormatNumber(std::trunc(value))}));
}

}  // namespace kolt2
