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

std::optional<int> ItemIndex(Setting setting, std::string_view text) {
  const auto items = SettingItems(setting);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (EqualsIgnoringCase(items[i], text)) return static_cast<int>(i);
  return std::nullopt;
}

std::string ItemText(Setting setting, int index) {
  const auto items = SettingItems(setting);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return "none";
  return std::string(items[static_cast<std::size_t>(index)]);
}

int ForceMaximumFor(std::string_view modelName) {
  return IsLowForceModel(modelName) ? kLowForceMaximum : kForceMaximum;
}

double Displayed(double value) {
  return ParseNumber(FormatNumber(value));
}

ShownValues ShowValues(const MachineStatus& s, bool markOffsetsRead) {
  ShownValues v;
  v.paperLength = Displayed(s.PaperLength);
  v.paperWidth = Displayed(s.PaperWidth);
  v.speed = Displayed(s.VectorSpeed);
  v.force = Displayed(s.BladeForce);
  v.xScale = Displayed(s.XScale);
  v.yScale = Displayed(s.YScale);
  v.offset = OffsetIndexFromMicrometres(s.BladeOffset);
  v.weight = MediaWeightFromSpeed(s.VectorSpeed).index;
  v.quality = AccelIndexFromQuality(s.VectorQuality);
  v.smooth = TruncatedListIndex(s.VectorSmooth, kOnOffListItems);
  v.unroll = TruncatedListIndex(s.AutoUnroll, kOnOffListItems);
  v.media = MediaIndexFromType(s.MediaType);
  if (markOffsetsRead) {
    v.markXOffset = ParseNumber(MarkOffsetText(s.MarkXOffset));
    v.markYOffset = ParseNumber(MarkOffsetText(s.MarkYOffset));
  }
  v.company = ValidUtf8(s.CName);
  v.model = ValidUtf8(s.ModelName);
  v.version = ValidUtf8(s.VersionText);
  v.date = ValidUtf8(s.DateText);
  v.time = ValidUtf8(s.TimeText);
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
  s.forcePosition = ForceScrollPosition(shown.force, kForceMinimum, ForceMaximumFor(shown.model));
  return s;
}

std::int32_t ForceCodeFor(int grams, std::string_view modelName) {
  return ForceCode(grams, IsLowForceModel(modelName));
}

}  // namespace kolt2::ctl
