/*
 * Turns KEY=VALUE words into setting values and merges them with what the machine shows into one
 * selection to write. ParseSettingAssignments needs no connected model and checks form, item names
 * and repeats. PlanSettings then runs CheckForModel on the given values, starts from the shown
 * ones, refuses shown values that would not survive being written back, and lays the given ones on
 * top. A value is an item index for a list and grams for the force, and a refusal leaves by
 * exception, so no partial selection is returned.
 */
#include "ctl/settings_plan.h"

#include <cmath>

#include "ctl/errors.h"
#include "exchange/number_text.h"
#include "exchange/status_display.h"

namespace kolt2::ctl {

namespace {

// Lowers ASCII capitals so that a refusal lists the items as one would type them: "Heavy" and
// "Light" become "heavy, light".
std::string ItemsText(Setting setting) {
  std::string text;
  for (const std::string_view item : SettingItems(setting)) {
    if (!text.empty()) text += ", ";
    for (const char c : item) text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return text;
}

// A number typed on the command line, or a UsageError that names the key.
double Number(std::string_view key, std::string_view text) {
  try {
    // The parser's error does not know the key, so it is rethrown with the key in front and as the
    // error type that callers of this code expect.
    return ParseNumber(text);
  } catch (const ConversionError& error) {
    throw UsageError(std::string(key) + ": " + error.what());
  }
}

int ForceValue(std::string_view text) {
  const double grams = Number("force", text);
  // The bounds keep the cast to int defined; the model's own range is left to CheckForModel. A NaN
  // would be refused as well, since it is unequal to its own truncation. So 120.0 gives 120, while
  // 120.5 is refused.
  if (grams != std::trunc(grams) || grams < -1e9 || grams > 1e9)
    throw UsageError("force: '" + std::string(text) + "' is not a whole number of grams");
  return static_cast<int>(grams);
}

int OffsetValue(std::string_view text) {
  const double mm = Number("offset", text);
  // Returns the position in the list, not the distance. The tolerance absorbs the binary rounding
  // of the multiplication: 0.25 and 0.250 both become 250 and match that entry, while 0.26 becomes
  // 260 and matches none.
  for (std::size_t i = 0; i < kOffsetMicrometres.size(); ++i)
    if (std::fabs(mm * 1000 - kOffsetMicrometres[i]) < 1e-6) return static_cast<int>(i);
  throw UsageError("offset: " + std::string(text) +
                   " mm is not on the blade offset list (0, 0.175, 0.25, 0.275, 0.3, 0.5, 0.75, "
                   "1 mm)");
}

int ItemValue(Setting setting, std::string_view key, std::string_view text) {
  // Tests whether an index was found, not its value, because index 0 is a valid item.
  if (const auto index = ItemIndex(setting, text)) return *index;
  throw UsageError(std::string(key) + ": '" + std::string(text) + "' is not one of " +
                   ItemsText(setting));
}

}  // namespace

std::vector<SettingValue> ParseSettingAssignments(std::span<const std::string> words) {
  std::vector<SettingValue> values;
  for (const std::string& word : words) {
    // Splits at the first "="; a later one stays in the value. With nothing before it, as in
    // "=120", the key is empty and is refused below as unknown.
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos)
      throw UsageError("'" + word + "' is not a setting: write KEY=VALUE, e.g. force=120");
    const std::string_view key = std::string_view(word).substr(0, eq);
    const std::string_view text = std::string_view(word).substr(eq + 1);
    SettingValue value;
    if (key == "force") {
      value = {Setting::Force, ForceValue(text)};
    } else if (key == "offset") {
      value = {Setting::Offset, OffsetValue(text)};
    } else if (key == "weight") {
      value = {Setting::Weight, ItemValue(Setting::Weight, key, text)};
    } else if (key == "speed") {
      // An item name is tried before a number, so "speed=heavy" never reaches the number parser. A
      // number such as 20 is turned into the index of the weight it implies. Either way the result
      // is stored as the weight.
      const auto item = ItemIndex(Setting::Weight, text);
      value = {Setting::Weight, item ? *item : MediaWeightFromSpeed(Number(key, text)).index};
    } else if (key == "quality" || key == "smooth" || key == "unroll" || key == "media") {
      Setting setting = Setting::Media;
      if (key == "quality") setting = Setting::Quality;
      if (key == "smooth") setting = Setting::Smooth;
      if (key == "unroll") setting = Setting::Unroll;
      value = {setting, ItemValue(setting, key, text)};
    } else {
      throw UsageError("unknown setting '" + std::string(key) +
                       "': the settings are force, offset, weight (or speed), quality, smooth, "
                       "unroll and media");
    }
    // Compares settings rather than keys, so "weight=heavy speed=20" is refused too: both words
    // set the weight, and one would silently override the other.
    for (const SettingValue& earlier : values)
      if (earlier.setting == value.setting)
        throw UsageError(std::string(SettingName(value.setting)) + " is given twice");
    values.push_back(value);
  }
  if (values.empty()) throw UsageError("name at least one setting to change, e.g. force=120");
  return values;
}

void CheckForModel(const SettingValue& value, const ShownValues& shown) {
  if (value.setting == Setting::Force) {
    const int maximum = shown.forceMaximum;
    // Both ends are allowed: with a maximum of 400, 400 passes and 401 is refused.
    if (value.value < kForceMinimum || value.value > maximum)
      throw UsageError("force: " + std::to_string(value.value) + " g is outside " +
                       std::to_string(kForceMinimum) + " to " + std::to_string(maximum) +
                       " g, the range of this model");
  } else if (value.setting == Setting::Media && !shown.mediaSelectable) {
    throw UsageError(
        "media: this model's media type cannot be chosen (the window disables its "
        "list)");
  }
}

SettingsSelection PlanSettings(const ShownValues& shown, std::span<const SettingValue> given) {
  // What the user asked for is checked first: it is the likelier mistake.
  for (const SettingValue& v : given) CheckForModel(v, shown);
  // Start from the shown values so that a setting nobody named is written back as it stands.
  SettingsSelection selection = SelectionOf(shown);
  const auto isGiven = [&](Setting setting) {
    for (const SettingValue& v : given)
      if (v.setting == setting) return true;
    return false;
  };
  // Collects every refusal before throwing, so that one message names all the settings the user
  // has to supply. A setting that was given is skipped, since its shown value is about to be
  // replaced.
  std::string unkept;
  const auto refuse = [&](Setting setting, const std::string& why) {
    unkept += unkept.empty() ? "" : "; ";
    unkept += std::string(SettingName(setting)) + " " + why;
  };
  for (const Setting setting : {Setting::Quality, Setting::Smooth, Setting::Unroll}) {
    if (!isGiven(setting) && ValueIn(selection, setting) < 0)
      refuse(setting, "matches no item (" + ItemsText(setting) + ")");
  }
  const int maximum = shown.forceMaximum;
  // The shown force may have a fraction, which is dropped on writing, so the upper test is against
  // maximum + 1. With a maximum of 400, 400.7 is kept as 400 but 401 is refused. At the lower end
  // 4.9 is refused, as it would become 4.
  if (!isGiven(Setting::Force) && (shown.force < kForceMinimum || shown.force >= maximum + 1))
    refuse(Setting::Force, "of " + FormatNumber(shown.force) + " g is outside " +
                               std::to_string(kForceMinimum) + " to " + std::to_string(maximum) +
                               " g");
  if (!unkept.empty())
    throw UsageError("the cutter reports values that cannot be written back unchanged: " + unkept +
                     ". Name them with the values to write, e.g. quality=fine");

  // Reached once nothing is left to refuse. Should a setting occur twice in the list, the later
  // value wins; ParseSettingAssignments rules that out for its own results.
  for (const SettingValue& v : given) {
    switch (v.setting) {
      case Setting::Offset:
        selection.offsetIndex = v.value;
        break;
      case Setting::Weight:
        selection.weightIndex = v.value;
        break;
      case Setting::Quality:
        selection.accelIndex = v.value;
        break;
      case Setting::Smooth:
        selection.smoothIndex = v.value;
        break;
      case Setting::Unroll:
        selection.unrollIndex = v.value;
        break;
      case Setting::Media:
        selection.mediaIndex = v.value;
        break;
      case Setting::Force:
        selection.forcePosition = v.value;
        break;
    }
  }
  return selection;
}

// Must pair each setting with the same field as the switch in PlanSettings, because the check for
// unmatched items reads through here.
int ValueIn(const SettingsSelection& selection, Setting setting) {
  switch (setting) {
    case Setting::Offset:
      return selection.offsetIndex;
    case Setting::Weight:
      return selection.weightIndex;
    case Setting::Quality:
      return selection.accelIndex;
    case Setting::Smooth:
      return selection.smoothIndex;
    case Setting::Unroll:
      return selection.unrollIndex;
    case Setting::Media:
      return selection.mediaIndex;
    case Setting::Force:
      return selection.forcePosition;
  }
  // Reached for a value outside the enumeration, and reads like a list that matches no item.
  return -1;
}

// The force is already in grams, whereas any other value is an index that has to be looked up for
// its text.
std::string ValueText(Setting setting, int value) {
  if (setting == Setting::Force) return std::to_string(value) + " g";
  if (setting == Setting::Offset) return ItemText(setting, value) + " mm";
  return ItemText(setting, value);
}

}  // namespace kolt2::ctl
