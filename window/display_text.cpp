/*
 * Converts byte text to UTF-16 for display and UTF-16 back to UTF-8, keeping no state between
 * calls. ToDisplay asks DecodeUtf8 for a multi-byte sequence at the front of what is left; when
 * there is none, one byte goes through Cp1252, which is also the way of plain ASCII. FromDisplay
 * sees only the UTF-16 units, so a byte that was shown as Windows-1252 comes back as that
 * character's UTF-8 and not as the original byte.
 */
#include "window/display_text.h"

namespace kolt2::window {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Windows-1252 from 0x80 to 0x9F; U+FFFD where it defines no character. From 0xA0 on it is
// Latin-1, whose characters have the byte's own value.
constexpr char16_t kCp1252High[32] = {
    u'\u20AC', kReplacement, u'\u201A',    u'\u0192', u'\u201E', u'\u2026', u'\u2020',
    u'\u2021', u'\u02C6',    u'\u2030',    u'\u0160', u'\u2039', u'\u0152', kReplacement,
    u'\u017D', kReplacement, kReplacement, u'\u2018', u'\u2019', u'\u201C', u'\u201D',
    u'\u2022', u'\u2013',    u'\u2014',    u'\u02DC', u'\u2122', u'\u0161', u'\u203A',
    u'\u0153', kReplacement, u'\u017E',    u'\u0178',
};

char16_t Cp1252(unsigned char byte) {
  if (byte == 0) return kReplacement;
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

}  // namespace

Utf8Sequence DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // below it, the form is overlong
  // 0xC0 and 0xC1 are left out because they could begin only overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // E0 9F BF decodes to 0x7FF, below the 0x800 that three bytes must reach, and is refused here.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

std::u16string ToDisplay(std::string_view text) {
  std::u16string shown;
  // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    const Utf8Sequence decoded = DecodeUtf8(text);
    if (decoded.length == 0) {
      shown += Cp1252(byte);
      // Only one byte is dropped, so the next one gets its own try: a lone E2 82 shows as U+00E2
      // and U+201A.
      text.remove_prefix(1);
      continue;
    }
    if (decoded.code >= 0x10000) {
      // U+1F600 leaves 0xF600 above the base, which splits into D83D and DE00.
      const char32_t above = decoded.code - 0x10000;
      shown += static_cast<char16_t>(0xD800 + (above >> 10));
      shown += static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    } else {
      shown += static_cast<char16_t>(decoded.code);
    }
    text.remove_prefix(decoded.length);
  }
  return shown;
}

std::string FromDisplay(std::u16string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // Reached by a low half on its own and by a high half with no low half after it; the unit
      // that follows is still read in its own turn.
      code = kReplacement;
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

}  // namespace kolt2::window
