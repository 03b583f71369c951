// What kolt2ctl shows of a machine and what it writes to it, in the window's terms: the values the
// status display shows after a Connect, the items of the setting lists, and the selection that
// "Update" writes.
//
// Pure functions, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/machine_status.h"
#include "exchange/model_rules.h"
#include "tuning/settings_update.h"

namespace kolt2::ctl {

// ---- the setting lists ----

// The seven settings in the order "Update" writes them (setting numbers 16 to 22).
enum class Setting { Offset, Weight, Quality, Smooth, Unroll, Media, Force };
inline constexpr std::array<Setting, 7> kSettings = {
    Setting::Offset, Setting::Weight, Setting::Quality, Setting::Smooth,
    Setting::Unroll, Setting::Media,  Setting::Force};

// The name a setting has on the command line and in JSON ("offset", "weight", "quality",
// "smooth", "unroll", "media", "force").
std::string_view SettingName(Setting setting);

// The items of the list of a setting, in the window's order (the index is what is written).
// Empty for Force, which is a range.
std::span<const std::string_view> SettingItems(Setting setting);

// CBOffset's items as blade offsets in micrometres (0, 175, 250, ..., 1000).
inline constexpr std::array<int, 8> kOffsetMicrometres = {0, 175, 250, 275, 300, 500, 750, 1000};

// The item index of a list setting whose text equals text, ignoring letter case; nothing when no
// item does.
std::optional<int> ItemIndex(Setting setting, std::string_view text);

// The item's text, or "none" for -1 (a list with no current item).
std::string ItemText(Setting setting, int index);

// ---- what the status display shows ----

struct ShownValues {
  double paperLength = 0;  // mm, as displayed (15 significant digits)
  double paperWidth = 0;
  double speed = 0;  // as reported
  double force = 0;  // grams, as reported
  double xScale = 0;
  double yScale = 0;
  // The lists: the item index the display selects, -1 when it selects none. The offset and the
  // weight always select an item; quality, smooth and unroll select none for a value that
  // matches no item.
  int offset = 0;
  int weight = 0;
  int quality = -1;
  int smooth = -1;
  int unroll = -1;
  int media = 0;
  // Millimetres, as displayed; only on models with the registration-mark sensor, whose offsets a
  // Connect asks for.
  std::optional<double> markXOffset;
  std::optional<double> markYOffset;
  // The identity texts, with byte sequences that are not UTF-8 replaced.
  std::string company, model, version, date, time;
  // What the window lets one choose once it shows these values: SBForce's maximum, and whether
  // CBMedia is enabled. Adapted to the model when the status holds a newly received identity (a
  // whole Connect always does), as at the window's start otherwise.
  int forceMaximum = kForceMaximum;
  bool mediaSelectable = true;
};

// The values for a status read on one connection, as the window's status display shows them.
// markOffsetsRead: the mark-offset reply of that connection was parsed. Raises
// FloatingPointError for a non-finite number (the reply parser never stores one).
ShownValues ShowValues(const MachineStatus& status, bool markOffsetsRead);

// The display selection as "Update" would write it, a list's -1 included.
SettingsSelection SelectionOf(const ShownValues& shown);

// The force code setting 22 carries for a position on the model's scroll bar.
std::int32_t ForceCodeFor(int grams, std::string_view modelName);

}  // namespace kolt2::ctl
