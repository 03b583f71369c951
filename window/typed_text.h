// What text typed into an editable drop-down list names, one rule for every face: an item whose
// text equals it, ignoring letter case. In a translated window the English item names its item as
// well, so a user who types "Roll" gets the roll in any language.
//
// Letter case is ignored for the letters of the Latin alphabets the program is translated into:
// ASCII, Latin-1 and Latin Extended-A ("Ä" and "ä", "Ł" and "ł"); any other text, and bytes that
// are not UTF-8, must match exactly.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kolt2::window {

// The index of the first item that typed names, ignoring case; otherwise of the first English
// item it names (englishItems in the items' order, or empty); -1 when it names none.
int TypedItemIndex(std::string_view typed, std::span<const std::string> items,
                   std::span<const std::string_view> englishItems);

}  // namespace kolt2::window
