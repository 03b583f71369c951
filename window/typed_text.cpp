#include "window/typed_text.h"

#include <cstdint>
#include <vector>

namespace kolt2::window {

namespace {

// A byte that is not part of a well-formed UTF-8 sequence stands for itself, above every code
// point, so that it never equals a letter.
constexpr std::uint32_t kLoneByte = 0x110000;

std::uint32_t Lower(std::uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Latin Extended-A: capitals and small letters in pairs, the capital first; the pairs change
  // step at U+0138 and U+0149, and U+0130 (capital I with dot) pairs with nothing here.
  const bool evenCapital = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
  const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) return c + 1;
  if (c == 0x178) return 0xFF;
  return c;
}

// The text's code points, lower-cased.
std::vector<std::uint32_t> Folded(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07u;
    }
    bool wellFormed = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; wellFormed && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      wellFormed = (next & 0xC0u) == 0x80u;
      c = (c << 6) | (next & 0x3Fu);
    }
    // Overlong forms and surrogates are not well-formed either.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (wellFormed && (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
      wellFormed = false;
    if (!wellFormed) {
      out.push_back(kLoneByte + lead);
      ++at;
      continue;
    }
    out.push_back(Lower(c));
    at += length;
  }
  return out;
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return Folded(a) == Folded(b);
}

int TypedItemIndex(std::string_view typed, std::span<const std::string> items,
                   std::span<const std::string_view> englishItems) {
  const std::vector<std::uint32_t> folded = Folded(typed);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (Folded(items[i]) == folded) return static_cast<int>(i);
  for (std::size_t i = 0; i < englishItems.size() && i < items.size(); ++i)
    if (Folded(englishItems[i]) == folded) return static_cast<int>(i);
  return -1;
}

}  // namespace kolt2::window
