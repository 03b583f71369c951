// The window's one lookup into the user's language: which language a user's preferences choose,
// the catalogs built into the program (read without trusting their bytes), messages whose
// placeholders carry texts from outside, and the window itself, whose layout and handlers'
// messages come out of the same catalog.
#include "window/translation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/message.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/memory_devices.h"
#include "tests/window/fake_form.h"
#include "window/catalog.h"
#include "window/languages.h"
#include "window/layout.h"
#include "window/main_form.h"
#include "window/typed_text.h"

namespace kolt2::window {
namespace {

using namespace std::chrono_literals;

Translation In(const std::string& language) {
  const std::string preferred[] = {language};
  return Translation::For(preferred);
}

TEST(ChooseLanguage, FirstPreferenceWithACatalogRegionFallsBackToItsLanguage) {
  const std::string_view available[] = {"de", "fr", "pt_BR"};
  struct Case {
    std::vector<std::string> preferred;
    std::string chosen;
  };
  const Case cases[] = {
      {{"de_DE.UTF-8"}, "de"},
      {{"de-AT"}, "de"},             // Windows writes a hyphen
      {{"de_CH.UTF-8@euro"}, "de"},  // encoding and modifier left out
      {{"pt_BR.UTF-8"}, "pt_BR"},
      {{"pt-BR"}, "pt_BR"},
      {{"pt_PT"}, ""},  // a language does not take another region's catalog
      {{"pt"}, ""},
      {{"zh-Hans-CN", "fr_CA"}, "fr"},  // no catalog: the next preference
      {{"en_US.UTF-8", "de"}, ""},      // English ends the search
      {{"C.UTF-8", "de"}, ""},
      {{"POSIX"}, ""},
      {{"", "??", "fr"}, "fr"},  // nothing that names a language is passed over
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.preferred));
    EXPECT_EQ(ChooseLanguage(c.preferred, available), c.chosen);
  }
}

TEST(PreferencesFromEnvironment, LanguageListFirstThenTheFirstLocaleVariableSet) {
  struct Case {
    std::map<std::string, std::string> set;
    std::vector<std::string> preferred;
  };
  const Case cases[] = {
      {{{"LANGUAGE", "nl:de::fr"}, {"LANG", "pl_PL.UTF-8"}}, {"nl", "de", "fr"}},
      {{{"LANGUAGE", ""}, {"LC_MESSAGES", "it_IT"}, {"LANG", "pl_PL"}}, {"it_IT"}},
      {{{"LC_ALL", "es_ES"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "pl_PL"}}, {"es_ES"}},
      {{{"LC_ALL", ""}, {"LANG", "pl_PL"}}, {"pl_PL"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.set));
    static const std::map<std::string, std::string>* current = nullptr;
    current = &c.set;
    EXPECT_EQ(PreferencesFromEnvironment([](const char* name) -> const char* {
                const auto found = current->find(name);
                return found == current->end() ? nullptr : found->second.c_str();
              }),
              c.preferred);
  }
}

TEST(Translation, SevenCatalogsBuiltInEachReadableAndUsed) {
  std::vector<std::string> languages;
  for (const EmbeddedCatalog& embedded : EmbeddedCatalogs()) {
    languages.emplace_back(embedded.language);
    const std::optional<Catalog> catalog = Catalog::Read(embedded.bytes);
    ASSERT_TRUE(catalog) << embedded.language;
    // Nearly every text is translated; a fuzzy one is left out and shows in English.
    EXPECT_GT(catalog->Size(), 100u) << embedded.language;
    const Translation translation = In(std::string(embedded.language));
    EXPECT_EQ(translation.Language(), embedded.language);
    EXPECT_NE(translation.Find("Blade Force"), "Blade Force") << embedded.language;
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "es", "fr", "it", "nl", "pl", "pt_BR"}));

  const Translation german = In("de_DE.UTF-8");
  EXPECT_EQ(german.Find("Blade Offset"), "Messerversatz");
  // A fuzzy entry, and a text the catalog does not know, stay English.
  EXPECT_EQ(german.Find("Media Weight"), "Media Weight");
  EXPECT_EQ(german.Find("Marten 24 QV"), "Marten 24 QV");
  // No catalog: English.
  EXPECT_EQ(In("sv_SE").Language(), "");
  EXPECT_EQ(In("sv_SE").Find("Blade Offset"), "Blade Offset");
}

// A damaged catalog is refused whole, never read past its end: every truncation of a real one,
// and every single byte of its header and tables changed.
TEST(Catalog, DamagedBytesAreRefusedNotRead) {
  const std::span<const std::uint8_t> bytes = EmbeddedCatalogs().front().bytes;
  ASSERT_TRUE(Catalog::Read(bytes));
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(Catalog::Read(bytes.first(size))) << size;
  std::vector<std::uint8_t> changed(bytes.begin(), bytes.end());
  const std::size_t tables = std::min<std::size_t>(changed.size(), 28 + 8 * 2 * 120);
  for (std::size_t at = 0; at < tables; ++at) {
    for (const std::uint8_t value : {0x00, 0x7F, 0xFF}) {
      const std::uint8_t kept = changed[at];
      changed[at] = value;
      // Read or refused, but within the bytes (the sanitizers watch).
      if (const auto catalog = Catalog::Read(changed)) (void)catalog->Find("Connect");
      changed[at] = kept;
    }
  }
}

// A text the machine sent fills a placeholder and is never looked up, even when it reads like
// one of the program's words; a translation whose placeholders differ is not used.
TEST(Message, OutsideTextsAreNeverTranslatedAndPlaceholdersMustMatch) {
  class Lookup final : public TextLookup {
   public:
    std::string_view Find(std::string_view english) const override {
      if (english == "Connect") return "Verbinden";
      if (english == "%1$s of %2$s") return "%2$s: %1$s";
      if (english == "%s is gone") return "weg";  // the placeholder lost
      return english;
    }
  } lookup;
  EXPECT_EQ(Message(Translatable("Connect")).Render(lookup), "Verbinden");
  EXPECT_EQ(Message(std::string("Connect")).Render(lookup), "Connect");
  EXPECT_EQ(Message(Translatable("%1$s of %2$s"), {std::string("%2$s"), Translatable("Connect")})
                .Render(lookup),
            "Verbinden: %2$s");
  EXPECT_EQ(Message(Translatable("%s is gone"), {std::string("COM3")}).Render(lookup),
            "COM3 is gone");
  EXPECT_EQ(FillPlaceholders("%d%% of %s, %3$s %x", std::vector<std::string>{"5", "%s"}),
            "5% of %s, %3$s %x");
}

TEST(TypedItemIndex, TypedTextNamesTheShownItemOrItsEnglishIgnoringCase) {
  const std::vector<std::string> items = {"Schwer", "Leicht", "Übergröße", "Łatwy"};
  const std::string_view english[] = {"Heavy", "Light", "Oversize", "Easy"};
  EXPECT_EQ(TypedItemIndex("leicht", items, english), 1);
  EXPECT_EQ(TypedItemIndex("HEAVY", items, english), 0);
  EXPECT_EQ(TypedItemIndex("ÜBERGRÖSSE", items, english), -1);  // no ß to SS folding
  EXPECT_EQ(TypedItemIndex("üBERGRÖßE", items, english), 2);
  EXPECT_EQ(TypedItemIndex("łATWY", items, english), 3);
  EXPECT_EQ(TypedItemIndex("\xC3", items, english), -1);  // a lone lead byte
  EXPECT_EQ(TypedItemIndex("", items, english), -1);
}

TEST(TranslatedLayout, WordsTranslatedNumbersUnitsAndTheEnglishTableUntouched) {
  const FormLayout& german = MainFormLayout(In("de"));
  const FormLayout& english = MainFormLayout();
  ASSERT_EQ(german.controls.size(), english.controls.size());
  const auto row = [](const FormLayout& layout, std::string_view name) {
    for (const ControlRow& r : layout.controls)
      if (r.name == name) return r;
    return ControlRow();
  };
  EXPECT_EQ(row(german, "BuConnect").caption, "Verbind.");
  EXPECT_EQ(row(english, "BuConnect").caption, "Connect");
  EXPECT_EQ(std::vector<std::string_view>(row(german, "CBMedia").items.begin(),
                                          row(german, "CBMedia").items.end()),
            (std::vector<std::string_view>{"Bogen", "Rolle"}));
  EXPECT_EQ(row(german, "CBMedia").englishItems[1], "Roll");
  EXPECT_EQ(row(german, "CBOffset").items[1], "0.175");
  EXPECT_EQ(row(german, "LaForce").caption, "0");
  EXPECT_EQ(german.caption, "KOLT2");
  // Same positions and sizes; only words change.
  for (std::size_t i = 0; i < english.controls.size(); ++i) {
    EXPECT_EQ(german.controls[i].left, english.controls[i].left);
    EXPECT_EQ(german.controls[i].width, english.controls[i].width);
    if (!english.controls[i].words) {
      EXPECT_EQ(german.controls[i].caption, english.controls[i].caption);
    }
  }
  // One table per language, made once.
  EXPECT_EQ(&MainFormLayout(In("de_AT")), &german);
}

// The handlers' messages, both the tool's own and a raised error's, come in the window's
// language.
TEST(TranslatedWindow, HandlersShowTheirMessagesInTheWindowsLanguage) {
  class Host final : public FormHost {
   public:
    std::vector<std::string> shown;
    void Message(std::string_view text) override { shown.emplace_back(text); }
    void ErrorMessage(std::string_view text) override { shown.emplace_back(text); }
    void After(std::chrono::milliseconds, std::function<void()>) override {}
    void CloseLater() override {}
  } host;
  FakeForm form;
  test::MemoryDevices devices;
  std::vector<std::string> vendorLog;
  test::FakeVendorUsb vendor{{}, vendorLog};
  FormDependencies deps;
  deps.vendor = &vendor;
  deps.devices = &devices;
  deps.connectPause = 0ms;
  deps.translation = In("de");
  TMainForm_ window(form.controls, host, std::move(deps), [] {});

  window.Raise("BuScale2", ControlEvent::Click);
  form.controls.EdTestDraw_X->SetText("abc");
  window.Raise("BuScale1", ControlEvent::Click);
  EXPECT_EQ(host.shown,
            (std::vector<std::string>{
                "Zuerst verbinden: Die Kalibrierung braucht die Skalierungsfaktoren, die von "
                "diesem Schneideplotter gelesen wurden.",
                "'abc' ist kein gültiger Gleitkommawert"}));
}

}  // namespace
}  // namespace kolt2::window
