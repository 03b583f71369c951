// Texts as the handlers may set them, valid UTF-8 or not, and what the window shows for each: the
// one table that the portable conversion (window/display_text.h) and both faces' controls are
// held to, so that the faces cannot come to show a text differently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolt2::test {

struct DisplayTextCase {
  const char* what;
  std::string text;      // as set, UTF-8 or not
  std::u16string shown;  // what the control shows
};

inline std::vector<DisplayTextCase> DisplayTextCases() {
  using namespace std::string_literals;
  std::vector<DisplayTextCase> cases = {
      {"ascii", "Orca 60", u"Orca 60"},
      {"two- and three-byte characters",
       "Schneidmesser-Versatz \xC3\x9F \xC3\xA4 \xC5\x82 \xC3\xA9",
       u"Schneidmesser-Versatz \u00DF \u00E4 \u0142 \u00E9"},
      {"a four-byte character", "Messer \xF0\x9F\x94\xAA", u"Messer \U0001F52A"},
      {"a Latin-1 model name",
       "Schneidplotter M\xFCller \xC4"
       "2",
       u"Schneidplotter M\u00FCller \u00C42"},
      {"Windows-1252 punctuation", "\x80 \x84\x93\x99\x9F", u"\u20AC \u201E\u201C\u2122\u0178"},
      {"bytes Windows-1252 leaves undefined", "a\x81\x8D\x8F\x90\x9D",
       u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a continuation byte alone", "x\xBFy", u"x\u00BFy"},
      {"a sequence cut at the end", "Marten \xE2\x82", u"Marten \u00E2\u201A"},
      {"a sequence broken off", "\xE2\x82X\xC3", u"\u00E2\u201AX\u00C3"},
      {"overlong forms", "\xC0\xAF \xE0\x80\xAF \xF0\x82\x82\xAC",
       u"\u00C0\u00AF \u00E0\u20AC\u00AF \u00F0\u201A\u201A\u00AC"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\uFFFD\u20AC\u20AC"},
      {"bytes no UTF-8 uses", "\xF5\xF8\xFE\xFF", u"\u00F5\u00F8\u00FE\u00FF"},
      {"valid again after an invalid byte", "\xE4\xC3\xA4", u"\u00E4\u00E4"},
      {"a zero byte inside", "a\0b"s, u"a\uFFFDb"},
  };
  // Long texts: a 300-byte reply line is the longest the exchange passes on; the conversion has no
  // limit of its own.
  std::string longUtf8;
  std::string longLatin1;
  std::u16string longShown;
  for (int i = 0; i < 20000; ++i) {
    longUtf8 += "\xC3\xA4";
    longLatin1 += '\xE4';
    longShown += u'\u00E4';
  }
  cases.push_back({"a long UTF-8 text", longUtf8, longShown});
  cases.push_back({"a long Latin-1 text", longLatin1, longShown});
  return cases;
}

// A model name as older firmware sends it, in an 8-bit code page, and cut in the middle of a
// sequence: the end-to-end tests of both faces have the simulator send it.
inline DisplayTextCase OldFirmwareModel() {
  return {"an 8-bit model name",
          "Schneidplotter M\xFCller \xC4"
          "2 \xE2\x82",
          u"Schneidplotter M\u00FCller \u00C42 \u00E2\u201A"};
}

}  // namespace kolt2::test
