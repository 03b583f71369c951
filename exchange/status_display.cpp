#include "exchange/status_display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "exchange/number_text.h"

namespace kolt2 {

namespace {

// Case-sensitive substrings, checked in this order. A name with the first entry also holds the
// second; the first is kept so the table names every family the rule is meant for.
constexpr std::array<std::string_view, 3> kLowForceModels = {"Marten 24 QV", "Marten 24", "Tovel"};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Truncates toward zero into a 32-bit integer, or returns nothing when the value is NaN or its
// whole part lies outside the range. Casting such a double to int would be undefined behaviour.
std::optional<std::int32_t> Truncated(double value) {
  if (std::isnan(value)) return std::nullopt;
  const double whole = std::trunc(value);
  if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

}  // namespace

bool IsLowForceModel(std::string_view name) {
  return std::any_of(kLowForceModels.begin(), kLowForceModels.end(),
                     [name](std::string_view entry) { return Contains(name, entry); });
}

bool HasMarkOffsetFeature(std::string_view name) {
  return IsLowForceModel(name) && Contains(name, "QV");
}

MediaWeight MediaWeightFromSpeed(double vectorSpeed) {
  if (vectorSpeed >= 1 && vectorSpeed < 30) return {"Heavy", 0};
  return {"Light", 1};
}

int AccelIndexFromQuality(double vectorQuality) {
  if (vectorQuality == 1 || vectorQuality == 2) return 0;
  if (vectorQuality == 3 || vectorQuality == 5) return 1;
  return -1;
}

int MediaIndexFromType(double mediaType) {
  return mediaType == 3 ? 0 : 1;
}

int TruncatedListIndex(double value, int itemCount) {
  const auto index = Truncated(value);
  if (!index || *index < 0 || *index >= itemCount) return -1;
  return *index;
}

int ForceScrollPosition(double bladeForce, int minimum, int maximum) {
  maximum = std::max(maximum, minimum);
  if (std::isnan(bladeForce)) return minimum;
  // Clamp in double first: it keeps huge values out of the integer conversion.
  const double whole = std::trunc(bladeForce);
  if (whole <= minimum) return minimum;
  if (whole >= maximum) return maximum;
  return static_cast<int>(whole);
}

std::string ForceLabelText(int position) {
  return FormatInteger(position);
}

int OffsetIndexFromMicrometres(double bladeOffset) {
  if (bladeOffset == 0) return 0;
  if (bladeOffset <= 175) return 1;
  if (bladeOffset <= 250) return 2;
  if (bladeOffset <= 275) return 3;
  if (bladeOffset <= 300) return 4;
  if (bladeOffset <= 500) return 5;
  if (bladeOffset <= 750) return 6;
  return 7;
}

std::string MarkOffsetText(double units) {
  const double millimetres = units * 0.025;  // rounded to a double before it is formatted
  return FormatNumber(millimetres);
}

StatusDisplayPlan PlanStatusDisplay(const MachineStatus& s, ForceBarState forceBar) {
  StatusDisplayPlan plan;

  int maximum = std::max(forceBar.maximum, kForceMinimum);
  if (s.IdentityReceived != 0) {
    ModelAdaptation model;
    if (IsLowForceModel(s.ModelName)) {
      model.forceMaximum = kLowForceMaximum;
      model.mediaEnabled = false;
      if (Contains(s.ModelName, "QV")) {
        model.markButton = MarkButtonVisibility::Visible;
        model.queryMarkOffsets = true;
      } else {
        model.markButton = MarkButtonVisibility::Hidden;
      }
    }
    maximum = model.forceMaximum;
    plan.model = model;
  }

  plan.labels = {{
      {"LaLength", FormatNumber(s.PaperLength)},
      {"LaWidth", FormatNumber(s.PaperWidth)},
      {"LaSpeed", FormatNumber(s.VectorSpeed)},
      {"LaForce", FormatNumber(s.BladeForce)},
      {"LaOffset", FormatNumber(s.BladeOffset)},
      {"LaAccel", FormatNumber(s.VectorQuality)},
      {"LaSmooth", FormatNumber(s.VectorSmooth)},
      {"LaUnroll", FormatNumber(s.AutoUnroll)},
      {"LaMedia", FormatNumber(s.MediaType)},
      {"LaXScale", FormatNumber(s.XScale)},
      {"LaYScale", FormatNumber(s.YScale)},
      {"LaCName", s.CName},
      {"LaMName", s.ModelName},
      {"LaVer", s.VersionText},
      {"LaDate", s.DateText},
      {"LaTime", s.TimeText},
  }};

  plan.weight = MediaWeightFromSpeed(s.VectorSpeed);
  plan.accelIndex = AccelIndexFromQuality(s.VectorQuality);
  plan.mediaIndex = MediaIndexFromType(s.MediaType);
  plan.unrollIndex = TruncatedListIndex(s.AutoUnroll, kOnOffListItems);
  plan.smoothIndex = TruncatedListIndex(s.VectorSmooth, kOnOffListItems);
  plan.offsetIndex = OffsetIndexFromMicrometres(s.BladeOffset);

  // A new maximum pulls a position above it down before the reported force is applied, so the
  // position that decides whether the force moves the bar is the one after that.
  const int positionBefore = std::clamp(forceBar.position, kForceMinimum, maximum);
  plan.forceMaximum = maximum;
  plan.forcePosition = ForceScrollPosition(s.BladeForce, kForceMinimum, maximum);
  plan.forceCaption = plan.forcePosition != positionBefore ? ForceLabelText(plan.forcePosition)
                                                           : plan.labels[3].text;
  return plan;
}

MarkOffsetLabels PlanMarkOffsetLabels(const MachineStatus& snapshot) {
  return {MarkOffsetText(snapshot.MarkXOffset), MarkOffsetText(snapshot.MarkYOffset)};
}

}  // namespace kolt2
