// The items of the window's fixed setting lists, in the order the lists show them. An item's
// index is what "Update" writes for the setting, and what the status display selects for a value
// the machine reports; so the window builds its drop-down lists from these, and kolt2ctl names
// the same items. The items that are words are the program's, in English: the window shows them
// in the user's language, in the same order, so each still sends its index.
#pragma once

#include <array>
#include <string_view>

#include "common/message.h"

namespace kolt2 {

// CBOffset: the blade offset in mm.
inline constexpr std::array<std::string_view, 8> kOffsetItems = {
    "0.000", "0.175", "0.250", "0.275", "0.300", "0.500", "0.750", "1.000"};
// CBMedia: the media type.
inline constexpr std::array<std::string_view, 2> kMediaItems = {
    // TRANSLATORS: media type: cut sheets of media.
    Translatable("Single"),
    // TRANSLATORS: media type: media from a roll.
    Translatable("Roll")};
// CBWeight: the media weight; also the caption of LaWeight.
inline constexpr std::array<std::string_view, 2> kWeightItems = {
    // TRANSLATORS: media weight: heavy (thick) media, cut slower.
    Translatable("Heavy"),
    // TRANSLATORS: media weight: light (thin) media.
    Translatable("Light")};
// CBUnroll and CBSmooth.
inline constexpr std::array<std::string_view, 2> kOnOffItems = {
    // TRANSLATORS: the state of a setting (auto unroll, vector smoothing): off.
    Translatable("Disable"),
    // TRANSLATORS: the state of a setting (auto unroll, vector smoothing): on.
    Translatable("Enable")};
// CBAccel: the vector quality.
inline constexpr std::array<std::string_view, 2> kQualityItems = {
    // TRANSLATORS: vector quality: fine, slower cutting.
    Translatable("Fine"),
    // TRANSLATORS: vector quality: draft, faster cutting.
    Translatable("Draft")};

}  // namespace kolt2
