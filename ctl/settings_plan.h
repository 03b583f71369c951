// Which settings a command writes: the values named on the command line or held in a backup,
// checked against the connected model's lists and ranges, and the selection "Update" writes.
//
// Everything here raises UsageError before anything is written, naming the value and what is
// allowed. Pure functions, callable from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/machine_values.h"
#include "tuning/settings_update.h"

namespace kolt2::ctl {

// One setting's new value: the item index for a list, grams for the force.
struct SettingValue {
  Setting setting = Setting::Force;
  int value = 0;
  bool operator==(const SettingValue&) const = default;
};

// Reads the KEY=VALUE words of `set`:
//   force=GRAMS                     a whole number (the model's range is checked later)
//   offset=MM                       one of the blade offset list's values, e.g. 0.25 or 0.250
//   weight=heavy|light              the media weight; "speed" names the same setting and also
//   speed=heavy|light|NUMBER        takes a number, which selects heavy from 1 to below 30 and
//                                   light otherwise, as the window derives its list from a speed
//   quality=fine|draft, smooth=enable|disable, unroll=enable|disable, media=single|roll
// Item names ignore letter case. Refuses an unknown key, a value that is no item, a setting
// named twice, and an empty list.
std::vector<SettingValue> ParseSettingAssignments(std::span<const std::string> words);

// Checks a value against what the window lets one choose for the connected model: a force within
// 5 grams and shown.forceMaximum, and no media type where the window disables its media list.
void CheckForModel(const SettingValue& value, const ShownValues& shown);

// The selection to write: every value given (each checked with CheckForModel), and for every
// other setting what the display shows now, as "Update" would write it. A shown value that
// cannot be written back unchanged is refused rather than replaced: a list that shows no item
// (the machine reported a value that matches none, which "Update" would send as -1) and a force
// outside the model's range (which the scroll bar would pull to its end). The message names
// each such setting and asks for it to be given. A reported force with a fraction is kept as the
// scroll bar keeps it, without the fraction.
SettingsSelection PlanSettings(const ShownValues& shown, std::span<const SettingValue> given);

// A setting's value in a selection, and as text with its unit ("0.250 mm", "Heavy", "120 g").
int ValueIn(const SettingsSelection& selection, Setting setting);
std::string ValueText(Setting setting, int value);

}  // namespace kolt2::ctl
