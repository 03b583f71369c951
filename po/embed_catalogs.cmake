# cmake -DOUTPUT=<file.cpp> -DLANGUAGES=<de,fr,...> -DDIRECTORY=<dir of the .mo files>
#       -P embed_catalogs.cmake
# Writes the C++ source that holds each compiled catalog <DIRECTORY>/<language>.mo as bytes, and
# EmbeddedCatalogs() (window/languages.h) listing them.
string(REPLACE "," ";" _languages "${LANGUAGES}")
set(_arrays "")
set(_rows "")
set(_index 0)
foreach(_language IN LISTS _languages)
  file(READ ${DIRECTORY}/${_language}.mo _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  # Sixteen bytes a line.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " _bytes "${_bytes}")
  string(APPEND _arrays "constexpr std::uint8_t kCatalog${_index}[] = {\n    ${_bytes}};\n")
  string(APPEND _rows "    {\"${_language}\", kCatalog${_index}},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
if(_index EQUAL 0)
  set(_table "std::span<const EmbeddedCatalog> EmbeddedCatalogs() {\n  return {};\n}\n")
else()
  set(_table "std::span<const EmbeddedCatalog> EmbeddedCatalogs() {\n  static constexpr EmbeddedCatalog kCatalogs[] = {\n${_rows}  };\n  return kCatalogs;\n}\n")
endif()
set(_source "// Made by po/embed_catalogs.cmake from the compiled catalogs; not to be edited.
#include <cstdint>

#include \"window/languages.h\"

namespace kolt2::window {

namespace {

${_arrays}
}  // namespace

${_table}
}  // namespace kolt2::window
")
# Written only when it changes, so that an unchanged catalog compiles nothing again.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${_source}" @ONLY)
