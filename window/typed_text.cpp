#include "window/typed_text.h"

#include <cstdint>
#include <vector>

#include "window/display_text.h"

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
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const Utf8Sequence decoded = lead < 0x80 ? Utf8Sequence{lead, 1} : DecodeUtf8(text);
    if (decoded.length == 0) {
      out.push_back(kLoneByte + lead);
      text.remove_prefix(1);
      continue;
    }
    out.push_back(Lower(decoded.code));
    text.remove_prefix(decoded.length);
  }
  return out;
}

}  // namespace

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
