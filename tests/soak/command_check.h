// What a well-formed command looks like on the wire: the texts the tool may send to a cutter,
// with every number written as the tool writes numbers, and every setting value within what the
// setting takes. The soak checks each command the simulated cutter received against this.
#pragma once

#include <string>
#include <string_view>

namespace kolt2::soak {

// A number as the tool writes it: an optional "-", then digits without leading zeros and an
// optional fraction without trailing zeros, or one digit, an optional fraction and "E" with a
// signed exponent. Never "--", "+", blanks, NaN or infinity.
bool IsNumberText(std::string_view text);

// A decimal integer without leading zeros or "+", within [min, max].
bool IsIntegerText(std::string_view text, long long min, long long max);

// Why a command is not well-formed, or empty when it is. The blade force (setting 22) is in range
// from 3 to 256: the codes of every model, grams on the low-force ones (5 to 250) included.
std::string Malformation(std::string_view command);

}  // namespace kolt2::soak
