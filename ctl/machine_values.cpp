/*
 * Turns a machine status into the values kolt2ctl shows, and those values into the selection that
 * is written back. ShowValues works from the status display's own plan, and SelectionOf takes its
 * result. The list lookups all go through SettingItems, so an index means the same item whether it
 * is being parsed or printed.
 */
#include "ctl/machine_values.h"

#include "ctl/text.h"
#include "exchange/number_text.h"
#include "exchange/setting_lists.h"
#include "exchange/status_display.h"

namespace kolt2::ctl {

std::string_view SettingName(Setting setting) {
  switch (setting) {
    case Setting::Offset:
      return "offset";
    case Setting::Weight:
      return "weight";
    case Setting::Quality:
      return "quality";
    case Setting::Smooth:
      return "smooth";
    case Setting::Unroll:
      return "unroll";
    case Setting::Media:
      return "media";
    case Setting::Force:
      return "force";
  }
  // The switch has no default, so a compiler that checks enum switches can report a setting added
  // without a name.
  return {};
}

std::span<const std::string_view> SettingItems(Setting setting) {
  switch (setting) {
    case Setting::Offset:
      return kOffsetItems;
    case Setting::Weight:
      return kWeightItems;
    case Setting::Quality:
      return kQualityItems;
    case Setting::Smooth:
    case Setting::Unroll:
      return kOnOffItems;
    case Setting::Media:
      return kMediaItems;
    case Setting::Force:
      break;
  }
  return {};
}

// Force has no items, so any text gives nothing for it; its number must be parsed elsewhere.
std::optional<int> ItemIndex(Setting setting, std::string_view text) {
  const auto items = SettingItems(setting);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (EqualsIgnoringCase(items[i], text)) return static_cast<int>(i);
  return std::nullopt;
}

// An index past the end also gives "none", as does any index for Force.
std::string ItemText(Setting setting, int index) {
  const auto items = SettingItems(setting);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return "none";
  return std::string(items[static_cast<std::size_t>(index)]);
}

ShownValues ShowValues(const MachineStatus& s, bool markOffsetsRead) {
  // The labels hold number texts; a value is the number its label shows.
  const StatusDisplayPlan plan = PlanStatusDisplay(s);
  const StatusCaptions& c = plan.captions;
  ShownValues v;
  // Parsing the label rather than taking the status field keeps the value to the digits displayed,
  // so output and later comparisons agree with the window.
  v.paperLength = ParseNumber(c.LaLength);
  v.paperWidth = ParseNumber(c.LaWidth);
  v.speed = ParseNumber(c.LaSpeed);
  v.force = ParseNumber(c.LaForce);
  v.xScale = ParseNumber(c.LaXScale);
  v.yScale = ParseNumber(c.LaYScale);
  v.offset = plan.offsetIndex;
  v.weight = plan.weight.index;
  v.quality = plan.accelIndex;
  v.smooth = plan.smoothIndex;
  v.unroll = plan.unrollIndex;
  v.media = plan.mediaIndex;
  // Without a parsed reply both offsets stay empty, which keeps "not read" distinct from an offset
  // of 0.
  if (markOffsetsRead) {
    const MarkOffsetLabels marks = PlanMarkOffsetLabels(s);
    v.markXOffset = ParseNumber(marks.x);
    v.markYOffset = ParseNumber(marks.y);
  }
  v.company = ValidUtf8(c.LaCName);
  v.model = ValidUtf8(c.LaMName);
  v.version = ValidUtf8(c.LaVer);
  v.date = ValidUtf8(c.LaDate);
  v.time = ValidUtf8(c.LaTime);
  // A window that has seen no identity yet keeps the range and the list of its start.
  const ModelAdaptation model = plan.model.value_or(ModelAdaptation{});
  v.forceMaximum = model.forceMaximum;
  v.mediaSelectable = model.mediaEnabled;
  return v;
}

SettingsSelection SelectionOf(const ShownValues& shown) {
  SettingsSelection s;
  s.offsetIndex = shown.offset;
  s.weightIndex = shown.weight;
  s.accelIndex = shown.quality;
  s.smoothIndex = shown.smooth;
  s.unrollIndex = shown.unroll;
  s.mediaIndex = shown.media;
  // The position is worked out within this model's range, so force and forceMaximum must come from
  // the same status.
  s.forcePosition = ForceScrollPosition(shown.force, kForceMinimum, shown.forceMaximum);
  return s;
}

// The code depends on whether the name is a low-force model, so modelName must be that of the
// cutter being written to.
std::int32_t ForceCodeFor(int grams, std::string_view modelName) {
  return ForceCode(grams, IsLowForceModel(modelName));
}

}  // namespace kolt2::ctl
