/*
 * Makes received text printable in two passes: ValidUtf8 first replaces what is not UTF-8, then
 * Escaped spells out control characters. TerminalText and MessageText differ only in whether a
 * backslash is doubled. EqualsIgnoringCase stands apart and validates nothing.
 */
#include "ctl/text.h"

#include <cstdint>

namespace kolt2::ctl {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence that starts text, or 0 when it does not start with one. Over
// long forms, surrogates and code points above U+10FFFF are not UTF-8.
std::size_t SequenceLength(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty; the loop in ValidUtf8 sees to
  // that.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // The second byte decides the special cases: E0 9F BF would be an overlong U+07FF, and ED A0
    // 80 the surrogate U+D800.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the bytes after the first are read, as the text may end inside a sequence.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void AppendHex(std::string& out, std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = SequenceLength(text);
    if (n == 0) {
      out += kReplacement;
      // Skips one byte only, so that a valid character right after a broken sequence survives: E2
      // 82 41 gives two replacements and then "A".
      text.remove_prefix(1);
    } else {
      out += text.substr(0, n);
      text.remove_prefix(n);
    }
  }
  return out;
}

namespace {

std::string Escaped(std::string_view text, bool backslashes) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(valid[i]);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\' && backslashes) {
      // Keeps a backslash followed by "n" in the input distinct from an escaped line feed.
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      AppendHex(out, b);
    } else if (b == 0xC2 && i + 1 < valid.size() &&
               static_cast<std::uint8_t>(valid[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: the C1 controls, among them a one-character CSI.
      AppendHex(out, static_cast<std::uint8_t>(valid[i + 1]));
      // Both bytes were written as one escape: C2 9B becomes \x9B, while C2 A0 is copied
      // unchanged.
      ++i;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  return Escaped(text, true);
}

std::string MessageText(std::string_view text) {
  return Escaped(text, false);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace kolt2::ctl
