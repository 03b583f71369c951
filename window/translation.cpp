/*
 * Turns the user's language preferences into a catalog and looks texts up in it. Preferences
 * arrive as locale names, from the system or from a list the caller passes; each is parsed into
 * language and region and matched against the names of the embedded catalogs, and the first match
 * decides. The catalog is then read on first use into a process-wide cache, guarded by a mutex,
 * and the resulting value keeps only a pointer into that cache.
 */
#include "window/translation.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "window/catalog.h"
#include "window/languages.h"
#include "window/os/user_languages.h"

namespace kolt2::window {

namespace {

// ASCII only and independent of the C locale, so a tag folds the same way under every user
// setting.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool AllLetters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Transformed(std::string_view text, char (*change)(char)) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), change);
  return out;
}

// Each embedded catalog, read once for the life of the program; null for one that cannot be read.
const Catalog* CatalogOf(std::string_view language) {
  static std::mutex mutex;
  // Map nodes never move, so the pointers handed out stay valid as later languages are added;
  // std::less<> lets find take a string_view without building a string.
  static std::map<std::string, std::optional<Catalog>, std::less<>> read;
  const std::lock_guard lock(mutex);
  if (const auto known = read.find(language); known != read.end())
    return known->second ? &*known->second : nullptr;
  // Stays empty when no embedded name matches or the read fails, and is stored even so: a failed
  // language is not tried again.
  std::optional<Catalog> catalog;
  for (const EmbeddedCatalog& embedded : EmbeddedCatalogs())
    if (embedded.language == language) catalog = Catalog::Read(embedded.bytes);
  const auto stored = read.emplace(std::string(language), std::move(catalog)).first;
  return stored->second ? &*stored->second : nullptr;
}

}  // namespace

// "zh-Hans-CN" gives "zh" and "CN": "Hans" has four letters, so the loop passes over it. "_DE" has
// an empty first piece and gives an empty tag.
LanguageTag ParseLanguageTag(std::string_view text) {
  // The encoding and the modifier come last: "de_DE.UTF-8@euro".
  text = text.substr(0, text.find_first_of(".@"));
  LanguageTag tag;
  std::size_t part = 0;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("_-");
    const std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (part++ == 0) {
      if (!AllLetters(piece) || piece.size() > 8) return {};
      tag.language = Transformed(piece, Lower);
    } else if ((piece.size() == 2 && AllLetters(piece)) ||
               (piece.size() == 3 && AllDigits(piece))) {
      // A region; a script ("Hans") or a variant is left out.
      tag.region = Transformed(piece, Upper);
      break;
    }
  }
  return tag;
}

std::string ChooseLanguage(std::span<const std::string> preferred,
                           std::span<const std::string_view> available) {
  const auto has = [&](const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
  };
  for (const std::string& text : preferred) {
    // Tested before parsing, which would take the "C" of "C.UTF-8" for a language named "c".
    const std::string_view locale = std::string_view(text).substr(0, text.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    const LanguageTag tag = ParseLanguageTag(text);
    if (tag.language.empty()) continue;
    if (tag.language == "en") return {};
    // With "de" and "pt_BR" available, "pt_PT" matches neither test and the search moves on; a
    // following "de_AT" fails here and is taken as "de" below.
    if (!tag.region.empty() && has(tag.language + "_" + tag.region))
      return tag.language + "_" + tag.region;
    if (has(tag.language)) return tag.language;
  }
  return {};
}

std::vector<std::string> PreferencesFromEnvironment(const char* (*variable)(const char* name)) {
  const auto value = [variable](const char* name) -> std::string_view {
    const char* set = variable(name);
    return set != nullptr ? std::string_view(set) : std::string_view();
  };
  std::vector<std::string> preferred;
  std::string_view list = value("LANGUAGE");
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    // Empty entries are skipped, so ":de::fr" yields "de" and "fr", and a lone ":" falls through
    // to the locale variables. Entries are copied because the text behind the view may last only
    // until the next variable is read.
    if (colon != 0) preferred.emplace_back(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (!preferred.empty()) return preferred;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const std::string_view set = value(name); !set.empty()) return {std::string(set)};
  }
  return {};
}

Translation Translation::For(std::span<const std::string> preferred) {
  std::vector<std::string_view> available;
  for (const EmbeddedCatalog& embedded : EmbeddedCatalogs()) available.push_back(embedded.language);
  Translation translation;
  const std::string language = ChooseLanguage(preferred, available);
  if (language.empty()) return translation;
  translation.catalog_ = CatalogOf(language);
  // Set only along with a catalog, so an unreadable one leaves plain English under an empty name.
  if (translation.catalog_ != nullptr) translation.language_ = language;
  return translation;
}

Translation Translation::ForUser() {
  return For(window_os::UserLanguages());
}

std::string_view Translation::Find(std::string_view english) const {
  return catalog_ != nullptr ? catalog_->Find(english) : english;
}

}  // namespace kolt2::window
