// Texts that the machine sent, made safe to print. A cutter's identity is untrusted input: shown
// on a terminal as it came, an escape sequence in a model name could move the cursor, retitle
// the window or hide what kolt2ctl printed around it.
#pragma once

#include <string>
#include <string_view>

namespace kolt2::ctl {

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, so that it can go into
// a JSON document and be compared with what such a document holds.
std::string ValidUtf8(std::string_view text);

// ValidUtf8(text) with control characters (C0, DEL and C1) written as "\xNN", except that a
// carriage return, line feed and tab are written "\r", "\n" and "\t", and a backslash as "\\"
// so that the escaping cannot be forged.
std::string TerminalText(std::string_view text);

// TerminalText(text) with backslashes left as they are: for messages and device names, which
// carry the system's paths ("\\.\COM10", "C:\Users\...") far more often than anything
// forged. Control characters are escaped all the same.
std::string MessageText(std::string_view text);

// ASCII letters compared without regard to case; every other byte exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kolt2::ctl
