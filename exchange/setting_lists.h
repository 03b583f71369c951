// The items of the window's fixed setting lists, in the order the lists show them. An item's
// index is what "Update" writes for the setting, and what the status display selects for a value
// the machine reports; so the window builds its drop-down lists from these, and kolt2ctl names
// the same items.
#pragma once

#include <array>
#include <string_view>

namespace kolt2 {

// CBOffset: the blade offset in mm.
inline constexpr std::array<std::string_view, 8> kOffsetItems = {
    "0.000", "0.175", "0.250", "0.275", "0.300", "0.500", "0.750", "1.000"};
// CBMedia: the media type.
inline constexpr std::array<std::string_view, 2> kMediaItems = {"Single", "Roll"};
// CBWeight: the media weight; also the caption of LaWeight.
inline constexpr std::array<std::string_view, 2> kWeightItems = {"Heavy", "Light"};
// CBUnroll and CBSmooth.
inline constexpr std::array<std::string_view, 2> kOnOffItems = {"Disable", "Enable"};
// CBAccel: the vector quality.
inline constexpr std::array<std::string_view, 2> kQualityItems = {"Fine", "Draft"};

}  // namespace kolt2
