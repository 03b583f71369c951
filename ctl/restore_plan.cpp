/*
 * Decides which values of a backup need writing to a cutter, and afterwards which of them read
 * back differently. PlanRestore filters and checks the backup's settings, completes them through
 * PlanSettings, then compares settings, scale factors and mark offsets, raising one write flag per
 * group. Mismatches takes that plan with a later reading and checks the flagged groups by the same
 * force and text comparisons. Neither talks to the machine.
 */
#include "ctl/restore_plan.h"

#include <cmath>
#include <tuple>

#include "ctl/errors.h"
#include "ctl/settings_plan.h"
#include "exchange/number_text.h"
#include "exchange/status_display.h"
#include "tuning/arithmetic.h"

namespace kolt2::ctl {

namespace {

// Whether a reported force and a force to write make the same force code (the force is written
// as a code; on most models a code covers more than one gram). A reported force outside the
// model's range never matches.
bool SameForce(double reported, int grams, const ShownValues& shown) {
  // The bound is one past the maximum because the cast below drops the fraction: with a maximum of
  // 300, 300.7 counts as 300 and 301 does not match. NaN fails the range test too, so it never
  // reaches the cast.
  if (!(reported >= kForceMinimum && reported < shown.forceMaximum + 1)) return false;
  return ForceCodeFor(static_cast<int>(reported), shown.model) == ForceCodeFor(grams, shown.model);
}

}  // namespace

RestorePlan PlanRestore(const BackupValues& b, const ShownValues& shown, const RestoreNote& note) {
  RestorePlan plan;
  std::vector<SettingValue> settings;
  for (const SettingValue& v : b.settings) {
    if (v.setting == Setting::Media && !shown.mediaSelectable) {
      // The window keeps this model's media list disabled: what the cutter has stays.
      if (v.value != shown.media)
        note("the backup's media " + ItemText(Setting::Media, v.value) +
             " is not restored: this model's media type cannot be chosen");
      // Skipped before CheckForModel, so a media value this model would reject does not stop the
      // restore.
      continue;
    }
    try {
      CheckForModel(v, shown);
    } catch (const UsageError& error) {
      // Raised again with a prefix, so that the user sees the bad value came from the backup and
      // not from the command line.
      throw UsageError(std::string("the backup's ") + error.what());
    }
    settings.push_back(v);
  }
  plan.settings = PlanSettings(shown, settings);
  const SettingsSelection now = SelectionOf(shown);
  for (const Setting setting : kSettings) {
    const int value = ValueIn(plan.settings, setting);
    const bool same = setting == Setting::Force ? SameForce(shown.force, value, shown)
                                                : ValueIn(now, setting) == value;
    if (same) continue;
    // One difference marks the whole settings group for writing, while changes lists just the
    // settings that differ.
    plan.writeSettings = true;
    plan.changes.push_back(SettingChange(setting, shown, value));
  }

  plan.xScale = b.xScale;
  plan.yScale = b.yScale;
  for (const auto& [key, old, fresh] : {std::tuple{"xScale", shown.xScale, b.xScale},
                                        std::tuple{"yScale", shown.yScale, b.yScale}}) {
    if (old == fresh) continue;
    plan.writeScale = true;
    // The plan keeps the factor with its fraction, but the change lists it truncated: a backup's
    // 100.6 appears as 100, which is also what Mismatches expects to read.
    const double written = std::trunc(fresh);
    plan.changes.push_back(
        {key, FormatNumber(old), FormatNumber(written), Value(old), Value(written)});
  }

  if (shown.markXOffset && b.markXOffset) {
    // Millimetres become plotter units at 40 to the millimetre, so 2.5 mm gives 100.
    plan.markXUnits = CheckedProduct(*b.markXOffset, 40);
    plan.markYUnits = CheckedProduct(*b.markYOffset, 40);
    for (const auto& [key, old, units] :
         {std::tuple{"markXOffset", *shown.markXOffset, plan.markXUnits},
          std::tuple{"markYOffset", *shown.markYOffset, plan.markYUnits}}) {
      const std::string fresh = MarkOffsetText(units);
      // Comparing texts makes offsets that print alike count as equal, whatever their last binary
      // digits.
      if (FormatNumber(old) == fresh) continue;
      plan.writeMarks = true;
      // The new value is parsed back from the printed text, so the JSON number agrees with the
      // plain line.
      plan.changes.push_back(
          {key, FormatNumber(old) + " mm", fresh + " mm", Value(old), Value(ParseNumber(fresh))});
    }
  } else if (b.markXOffset) {
    // A note and not an exception, so the settings and scale factors are still restored.
    note(
        "the backup's mark offsets are not restored: this model has no registration-mark "
        "sensor");
  }
  return plan;
}

std::vector<std::string> Mismatches(const RestorePlan& plan, const ShownValues& back) {
  std::vector<std::string> wrong;
  const SettingsSelection now = SelectionOf(back);
  if (plan.writeSettings) {
    for (const Setting setting : kSettings) {
      const int value = ValueIn(plan.settings, setting);
      // The force range and model come from back, the reading being checked, not from the one the
      // plan was made from.
      const bool same = setting == Setting::Force ? SameForce(back.force, value, back)
                                                  : ValueIn(now, setting) == value;
      if (!same)
        wrong.push_back(std::string(SettingName(setting)) + " reads " +
                        (setting == Setting::Force ? FormatNumber(back.force) + " g"
                                                   : ValueText(setting, ValueIn(now, setting))) +
                        ", not " + ValueText(setting, value));
    }
  }
  if (plan.writeScale) {
    for (const auto& [key, read, wanted] : {std::tuple{"xScale", back.xScale, plan.xScale},
                                            std::tuple{"yScale", back.yScale, plan.yScale}}) {
      // Truncated again because the plan holds the fraction; otherwise a planned 100.6 would be
      // reported against a reading of 100.
      if (read != std::trunc(wanted))
        wrong.push_back(std::string(key) + " reads " + FormatNumber(read) + ", not " +
                        FormatNumber(std::trunc(wanted)));
    }
  }
  // Both offsets are dereferenced below, so the group is compared only when the reading holds the
  // two.
  if (plan.writeMarks && back.markXOffset && back.markYOffset) {
    for (const auto& [key, read, units] :
         {std::tuple{"markXOffset", *back.markXOffset, plan.markXUnits},
          std::tuple{"markYOffset", *back.markYOffset, plan.markYUnits}}) {
      if (FormatNumber(read) != MarkOffsetText(units))
        wrong.push_back(std::string(key) + " reads " + FormatNumber(read) + " mm, not " +
                        MarkOffsetText(units) + " mm");
    }
  }
  return wrong;
}

}  // namespace kolt2::ctl
