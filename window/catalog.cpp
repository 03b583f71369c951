#include "window/catalog.h"

#include <algorithm>
#include <string>

namespace kolt2::window {

namespace {

constexpr std::uint32_t kMagic = 0x950412deU;
// The header's entries are "Name: value" lines; only the character set matters here.
constexpr std::string_view kUtf8Charset = "charset=UTF-8";
// Far beyond any catalog of ours; a count above it is damage, not text.
constexpr std::uint32_t kMostEntries = 100000;

// Reads the catalog's 32-bit words in the byte order its magic number shows.
class Words {
 public:
  Words(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  std::optional<std::uint32_t> At(std::uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte =
          bytes_[static_cast<std::size_t>(offset) + static_cast<unsigned>(i)];
      value |= bigEndian_ ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return value;
  }

  // The string the table entry at offset describes: its length, then where it starts. It must
  // lie within the bytes and be followed by a zero byte.
  std::optional<std::string_view> StringAt(std::uint64_t entry) const {
    const auto length = At(entry);
    const auto start = At(entry + 4);
    if (!length || !start) return std::nullopt;
    const std::uint64_t end = std::uint64_t{*start} + *length;
    if (end >= bytes_.size() || bytes_[static_cast<std::size_t>(end)] != 0) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + *start, *length);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

bool HeaderSaysUtf8(std::string_view header) {
  std::string lower(header);
  std::string wanted(kUtf8Charset);
  for (std::string* text : {&lower, &wanted})
    std::transform(text->begin(), text->end(), text->begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
  return lower.find(wanted) != std::string::npos;
}

}  // namespace

std::optional<Catalog> Catalog::Read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 28) return std::nullopt;
  const Words little(bytes, false);
  const bool bigEndian = *little.At(0) != kMagic;
  const Words words(bytes, bigEndian);
  if (*words.At(0) != kMagic) return std::nullopt;
  // Major revisions 0 and 1 share the tables read here.
  if ((*words.At(4) >> 16) > 1) return std::nullopt;
  const std::uint32_t count = *words.At(8);
  const std::uint32_t originals = *words.At(12);
  const std::uint32_t translations = *words.At(16);
  if (count > kMostEntries) return std::nullopt;

  Catalog catalog;
  bool headerSeen = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto original = words.StringAt(std::uint64_t{originals} + std::uint64_t{i} * 8);
    const auto translation = words.StringAt(std::uint64_t{translations} + std::uint64_t{i} * 8);
    if (!original || !translation) return std::nullopt;
    if (original->empty()) {
      if (!HeaderSaysUtf8(*translation)) return std::nullopt;
      headerSeen = true;
      continue;
    }
    // A context ("\x04") or plural forms ("\0" inside) name no text of ours; an empty
    // translation is none.
    if (original->find('\x04') != std::string_view::npos ||
        original->find('\0') != std::string_view::npos || translation->empty())
      continue;
    catalog.entries_.emplace_back(*original, *translation);
  }
  if (!headerSeen) return std::nullopt;
  std::stable_sort(catalog.entries_.begin(), catalog.entries_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  catalog.entries_.erase(
      std::unique(catalog.entries_.begin(), catalog.entries_.end(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }),
      catalog.entries_.end());
  return catalog;
}

std::string_view Catalog::Find(std::string_view english) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), english,
                                      [](const std::pair<std::string_view, std::string_view>& entry,
                                         std::string_view key) { return entry.first < key; });
  if (found == entries_.end() || found->first != english) return english;
  return found->second;
}

}  // namespace kolt2::window
