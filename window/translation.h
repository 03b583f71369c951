// The language the window speaks, and the one lookup every text it shows goes through: the
// layout's captions and list items (MainFormLayout(const Translation&), window/layout.h) and the
// handlers' messages. English, the program's own language, needs no catalog; every other
// language is one of the catalogs built into the program (window/languages.h).
//
// Which language: the user's preferred languages in their order (from the system, see
// window/os/user_languages.h), the first that has a catalog; a region falls back to its language
// ("de_AT" to "de"), but not the other way round ("pt" and "pt_PT" do not take "pt_BR"), as
// gettext does. "C", "POSIX" and English end the search with English, and so does a list in
// which no language has a catalog.
//
// A Translation is a small value; copies share the catalog, which lives as long as the program.
// Callable from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/message.h"

namespace kolt2::window {

class Catalog;

// The language a preference names: its language and region, as gettext writes them ("pt_BR");
// the encoding and modifier ("de_DE.UTF-8@euro") and any script ("zh-Hans-CN") left out, the
// system's separator ("de-DE") turned into "_". Empty for a text that names no language.
struct LanguageTag {
  std::string language;  // lower case: "de", "pt"
  std::string region;    // upper case: "AT", "BR"; may be empty
};
LanguageTag ParseLanguageTag(std::string_view text);

// The catalog to use for preferences given in order: the name of an available one ("de",
// "pt_BR"), or empty for English.
std::string ChooseLanguage(std::span<const std::string> preferred,
                           std::span<const std::string_view> available);

// The preferences a Linux session states: LANGUAGE's colon-separated list when it is set and not
// empty, otherwise the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty. `variable`
// gives a variable's value, or null when it is not set.
std::vector<std::string> PreferencesFromEnvironment(const char* (*variable)(const char* name));

class Translation final : public TextLookup {
 public:
  // English.
  Translation() = default;
  // The language a user with these preferences reads (see above).
  static Translation For(std::span<const std::string> preferred);
  // The language of the user running the program: LANGUAGE when it is set, otherwise the
  // system's own (os/user_languages.h).
  static Translation ForUser();

  // "de", "pt_BR", ...; empty for English.
  const std::string& Language() const { return language_; }
  // The text in this language; english itself when the catalog has none.
  std::string_view Find(std::string_view english) const override;
  // The message in this language.
  std::string operator()(const Message& message) const { return message.Render(*this); }

 private:
  std::string language_;
  const Catalog* catalog_ = nullptr;
};

}  // namespace kolt2::window
