#include "exchange/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kolt2 {

ConversionError::ConversionError(std::string_view text)
    : MessageError(Message(Translatable("'%s' is not a valid floating point value"), {text})) {}

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) throw FloatingPointError(kInvalidOperation);
  if (value == 0) return "0";  // also -0: a zero is never written with a sign

  // Round to 15 significant digits once; every later step works on these digits, so the
  // choice between fixed and exponent notation is made on the rounded value.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
  const std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  const bool negative = s.front() == '-';
  const std::string_view body = negative ? s.substr(1) : s;  // d.dddddddddddddde[+-]xx
  const std::size_t ePos = body.find('e');
  std::string digits;
  digits += body[0];
  digits.append(body.substr(2, ePos - 2));
  int exponent = 0;
  std::from_chars(body.data() + ePos + (body[ePos + 1] == '+' ? 2 : 1), body.data() + body.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits);
        out += '.';
        out.append(digits, intDigits);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

std::string FormatInteger(std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal exponent of the first significant digit of a well-formed, non-zero number text
// (digits, optional point and digits, optional exponent), saturated far outside the range of a
// double.
long long DecimalExponent(std::string_view t) {
  constexpr long long kFar = 1'000'000;
  long long position = 0;
  bool found = false;
  std::size_t i = 0;
  long long intDigits = 0;
  while (i < t.size() && IsDigit(t[i])) {
    if (!found && t[i] != '0') {
      found = true;
      position = intDigits;
    }
    ++intDigits, ++i;
  }
  long long lead = found ? intDigits - 1 - position : 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    long long j = 0;
    while (i < t.size() && IsDigit(t[i])) {
      if (!found && t[i] != '0') {
        found = true;
        lead = -(j + 1);
      }
      ++j, ++i;
    }
  }
  long long exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    while (i < t.size() && IsDigit(t[i])) {
      if (exp < kFar) exp = exp * 10 + (t[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  return lead + exp;
}

}  // namespace

double ParseNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::size_t end = n;
  while (end > i && text[end - 1] == ' ') --end;

  // Check the grammar by hand: from_chars alone would accept "inf", "nan" and hex floats.
  std::size_t p = i;
  bool negative = false;
  if (p < end && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t mantissaStart = p;
  std::size_t intDigits = 0, fracDigits = 0;
  while (p < end && IsDigit(text[p])) ++p, ++intDigits;
  if (p < end && text[p] == '.') {
    ++p;
    while (p < end && IsDigit(text[p])) ++p, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) throw ConversionError(text);
  if (p < end && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < end && (text[p] == '+' || text[p] == '-')) ++p;
    std::size_t expDigits = 0;
    while (p < end && IsDigit(text[p])) ++p, ++expDigits;
    if (expDigits == 0) throw ConversionError(text);
  }
  if (p != end) throw ConversionError(text);

  double value = 0;
  const auto res = std::from_chars(text.data() + mantissaStart, text.data() + end, value,
                                   std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow this way. A value too small for a double
    // reads as zero; one too large for it is not a number the tool can use.
    if (DecimalExponent(text.substr(mantissaStart, end - mantissaStart)) >= 0)
      throw ConversionError(text);
    return negative ? -0.0 : 0.0;
  }
  if (res.ec != std::errc() || res.ptr != text.data() + end) throw ConversionError(text);
  if (!std::isfinite(value)) throw ConversionError(text);
  return negative ? -value : value;
}

double CheckedDivide(double a, double b) {
  if (b == 0)
    throw FloatingPointError(a == 0 || std::isnan(a) ? kInvalidOperation : kDivisionByZero);
  const double q = a / b;
  if (std::isnan(q)) throw FloatingPointError(kInvalidOperation);
  return q;
}

bool TruncateToInt32(double value, std::int32_t* out) {
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  if (t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return false;
  *out = static_cast<std::int32_t>(t);
  return true;
}

}  // namespace kolt2
