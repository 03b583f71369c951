/*
 * Sorts a program's output line by line into parsed trace lines, malformed trace lines and
 * everything else. ReadWireLines strips the prefix and hands the rest to Parse, whose empty result
 * marks the line as malformed. Written and Received then filter the parsed lines by direction,
 * keeping their order.
 */
#include "tests/support/wire_lines.h"

#include <optional>
#include <regex>
#include <sstream>

#include "exchange/wire_trace.h"

namespace kolt2::test {

namespace {

constexpr std::string_view kPrefix = "kolt2.wire: ";

std::optional<WireLine> Parse(const std::string& text) {
  // time, transport (may hold blanks), direction, "bytes", and an optional result in brackets.
  static const std::regex form(R"re(^(\d+)\.(\d{6}) (.+) ([<>]) "(.*)"( \(.*\))?$)re");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  WireLine line;
  // The fraction has exactly six digits, so 12.000345 gives 12 * 1'000'000 + 345 = 12000345.
  line.microseconds = std::stoll(m[1]) * 1'000'000 + std::stoll(m[2]);
  line.transport = m[3];
  line.direction = m.str(4)[0];
  line.bytes = m[5];
  // Group 6 begins with the blank before the bracket; substr(1) drops that blank and keeps the
  // brackets.
  line.result = m[6].matched ? m.str(6).substr(1) : std::string();
  return line;
}

std::vector<std::string> BytesOf(const std::vector<WireLine>& lines, char direction) {
  std::vector<std::string> bytes;
  for (const WireLine& line : lines)
    if (line.direction == direction) bytes.push_back(line.bytes);
  return bytes;
}

}  // namespace

std::vector<std::string> WireLines::Written() const {
  return BytesOf(lines, '>');
}

std::vector<std::string> WireLines::Received() const {
  return BytesOf(lines, '<');
}

WireLines ReadWireLines(const std::string& text) {
  WireLines result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // rfind from position 0 matches only at the line's start.
    if (line.rfind(kPrefix, 0) != 0) {
      result.others.push_back(line);
    } else if (std::optional<WireLine> parsed = Parse(line.substr(kPrefix.size()))) {
      result.lines.push_back(*parsed);
    } else {
      result.malformed.push_back(line);
    }
  }
  return result;
}

std::vector<std::string> Escaped(const std::vector<std::string>& raw) {
  std::vector<std::string> escaped;
  for (const std::string& bytes : raw) escaped.push_back(EscapeWireBytes(bytes));
  return escaped;
}

}  // namespace kolt2::test
