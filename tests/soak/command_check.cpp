/*
 * Judges a command text by its form alone and names the first thing wrong with it. Malformation
 * compares the text with a list of fixed commands, then takes escape commands apart at ";" and the
 * test square at ",", and hands the fields to the two number checks. An empty result means
 * well-formed. Nothing is kept between calls, and the pieces are views into the caller's text, so
 * that text must stay alive during the call.
 */
#include "tests/soak/command_check.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace kolt2::soak {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits only, at least one.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// "." and digits, the last one not 0; or nothing.
bool IsFraction(std::string_view text) {
  if (text.empty()) return true;
  // ".5" passes; ".", ".50" and "5" do not.
  return text.size() >= 2 && text.front() == '.' && AllDigits(text.substr(1)) && text.back() != '0';
}

// Empty fields are kept, so n separators give n + 1 parts and the result is never empty: ".D6;1;"
// yields ".D6", "1" and "", and the empty one later fails as a number.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kEsc = "\x1B";

// Has to be tried before the field checks: the entries for setting 0 and for ".C6;2;" carry an
// empty last field and would be refused there.
const std::string_view kExact[] = {
    "OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:", "\x1B.R5:", "\x1B.C1;0;:", "\x1B.C6;2;:",
    "PD;", "PU;",      "VS30;",    "SP1;",     "PR;",      "PU0,0;",
};

}  // namespace

bool IsNumberText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t e = text.find('E');
  if (e == std::string_view::npos) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (!AllDigits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
    return point == std::string_view::npos || IsFraction(text.substr(point));
  }
  const std::string_view mantissa = text.substr(0, e);
  std::string_view exponent = text.substr(e + 1);
  // One non-zero digit, then a fraction or nothing: "1.5E20" passes, while "15E2" fails because
  // "5" is no fraction.
  if (mantissa.empty() || !IsDigit(mantissa.front()) || mantissa.front() == '0' ||
      !IsFraction(mantissa.substr(1)))
    return false;
  if (!exponent.empty() && exponent.front() == '-') exponent.remove_prefix(1);
  return AllDigits(exponent) && exponent.front() != '0';
}

bool IsIntegerText(std::string_view text, long long min, long long max) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (!AllDigits(digits) || (digits.size() > 1 && digits.front() == '0')) return false;
  long long value = 0;
  // Parses the text with its sign. A digit string too long for long long sets ec, so it is refused
  // instead of wrapping into the range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

std::string Malformation(std::string_view command) {
  for (const std::string_view exact : kExact)
    if (command == exact) return {};

  if (StartsWith(command, kEsc) && command.size() >= 3 && command.back() == ':') {
    // Drops the escape character and the ":", so "\x1B.C1;16;7:" becomes ".C1", "16", "7". The
    // minimum length of 3 leaves at least one character between them.
    const std::vector<std::string_view> fields = Split(command.substr(1, command.size() - 2), ';');
    if (fields[0] == ".C1" && fields.size() == 3) {
      long long number = 0;
      if (!IsIntegerText(fields[1], 16, 22)) return "unknown setting number";
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), number);
      // These limits hold for settings 17 to 21; 16 reaches up to 7, and 22 has a range of its
      // own.
      long long min = -1, max = 1;
      if (number == 16) max = 7;
      if (number == 22) {
        min = 3;
        max = 256;
      }
      if (!IsIntegerText(fields[2], min, max))
        return "setting " + std::to_string(number) + " value not an integer within " +
               std::to_string(min) + ".." + std::to_string(max);
      return {};
    }
    if (fields[0] == ".C6" && fields.size() == 3 && (fields[1] == "0" || fields[1] == "1")) {
      if (!IsIntegerText(fields[2], std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()))
        return "scale factor not a 32-bit integer";
      return {};
    }
    if (fields[0] == ".D6" && fields.size() == 3) {
      if (!IsNumberText(fields[1]) || !IsNumberText(fields[2])) return "mark offset not a number";
      return {};
    }
    return "unknown device-control command";
  }

  if (StartsWith(command, "PD0,0,") && command.back() == ';') {
    // PD0,0,<DX>,0,0,<DY>,<-DX>,0,0,<-DY>;
    const std::vector<std::string_view> p = Split(command.substr(2, command.size() - 3), ',');
    // The count is tested first, since the indexes below reach up to 9. The zeros stand at 0, 1,
    // 3, 4, 7 and 8, the sizes at 2, 5, 6 and 9.
    if (p.size() != 10 || p[0] != "0" || p[1] != "0" || p[3] != "0" || p[4] != "0" || p[7] != "0" ||
        p[8] != "0")
      return "test square with the wrong shape";
    for (const std::size_t i : {2u, 5u, 6u, 9u})
      if (!IsNumberText(p[i])) return "test square size not a number";
    return {};
  }
  return "unknown command";
}

}  // namespace kolt2::soak
