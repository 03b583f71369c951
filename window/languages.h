// The catalogs built into the program: one per language that translators have a PO file for
// (po/<language>.po), compiled by msgfmt and embedded by the build as bytes, so the program needs
// no file beside it and no lookup path. English, the source language, has none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kolt2::window {

struct EmbeddedCatalog {
  std::string_view language;  // as the PO file is named: "de", "pt_BR"
  std::span<const std::uint8_t> bytes;
};

// In the order of the languages' names. Defined by the build (po/CMakeLists.txt).
std::span<const EmbeddedCatalog> EmbeddedCatalogs();

}  // namespace kolt2::window
