// One language's translations of the program's words, read from a compiled gettext catalog (a
// .mo file, as msgfmt writes it from a translator's PO file). The build embeds each catalog's
// bytes in the program (window/languages.h); nothing is read from disk.
//
// Reading trusts nothing in the bytes: every count, offset and length is checked against the
// buffer, and a catalog that is not what msgfmt writes (wrong magic, a table or string beyond the
// end, no UTF-8 header) is refused whole. Entries without a translation, with context or with
// plural forms are skipped: the program uses none, and msgfmt leaves fuzzy entries out, so they
// fall back to English.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kolt2::window {

class Catalog {
 public:
  // The catalog in bytes, which must outlive it; nullopt for bytes that are not a catalog.
  static std::optional<Catalog> Read(std::span<const std::uint8_t> bytes);

  // The translation of english, or english itself when the catalog has none.
  std::string_view Find(std::string_view english) const;
  // How many texts it translates.
  std::size_t Size() const { return entries_.size(); }

 private:
  // Original and translation, sorted by original, each original once.
  std::vector<std::pair<std::string_view, std::string_view>> entries_;
};

}  // namespace kolt2::window
