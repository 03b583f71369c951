// Text as the window shows it. The handlers hold UTF-8, but what a cutter sends need not be valid
// UTF-8: old firmware writes its model name in an 8-bit code page, a reply can be cut or garbled
// on the line. Both faces turn every text into UTF-16 for their controls here, and read their
// controls back here, so that the same bytes show the same characters in either face.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kolt2::window {

// The UTF-16 that a control shows for text. Well-formed UTF-8 is decoded. A byte that does not
// begin a well-formed sequence (a continuation byte on its own, a sequence cut short or broken
// off, an overlong form, a surrogate, a value beyond U+10FFFF, the bytes 0xF5 to 0xFF) stands for
// the character that byte is in Windows-1252, the code page of 8-bit Windows texts, and decoding
// goes on with the next byte. So a Latin-1 or Windows-1252 text reads as it was meant, and a
// broken UTF-8 sequence still shows one character per byte. The five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) and the zero byte, which no control's text can
// hold, show as U+FFFD.
std::u16string ToDisplay(std::string_view text);

// The UTF-8 of what a control holds. An unpaired surrogate becomes U+FFFD.
std::string FromDisplay(std::u16string_view text);

// The well-formed UTF-8 sequence of two to four bytes at the start of text: its code point and
// length. Length 0 when there is none: text is empty or starts with an ASCII byte, a continuation
// byte, a sequence cut short or broken off, an overlong form, a surrogate or a value beyond
// U+10FFFF.
struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Sequence DecodeUtf8(std::string_view text);

}  // namespace kolt2::window
