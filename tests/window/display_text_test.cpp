// What the window shows for the texts the handlers set: well-formed UTF-8 decoded, every other
// byte as its Windows-1252 character, and back to UTF-8 from what a control holds.
#include "window/display_text.h"

#include <gtest/gtest.h>

#include "tests/support/display_text_cases.h"

namespace kolt2::test {
namespace {

TEST(DisplayText, EachTextShowsAsTheTableSays) {
  for (const DisplayTextCase& c : DisplayTextCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window::ToDisplay(c.text), c.shown);
    // What is shown reads back as the UTF-8 of what is shown, and shows the same again.
    const std::string back = window::FromDisplay(c.shown);
    EXPECT_EQ(window::ToDisplay(back), c.shown);
  }
}

TEST(DisplayText, ValidUtf8ComesBackByteForByte) {
  for (const std::string text :
       {"", "Orca 60", "\x1B.D6;13;-4:", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\xAA\xF4\x8F\xBF\xBF",
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80"}) {
    EXPECT_EQ(window::FromDisplay(window::ToDisplay(text)), text);
  }
}

TEST(DisplayText, UnpairedSurrogatesReadBackAsTheReplacementCharacter) {
  const struct {
    std::u16string held;
    std::string utf8;
  } cases[] = {
      {u"a\xD800", "a\xEF\xBF\xBD"},
      {u"\xDC00z", "\xEF\xBF\xBDz"},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D\xDD2A", "\xF0\x9F\x94\xAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(window::FromDisplay(c.held), c.utf8);
}

}  // namespace
}  // namespace kolt2::test
