/*
 * Turns one snapshot of the machine's status into a complete plan for the window.
 * PlanStatusDisplay formats the reported numbers as captions and passes the same numbers, not
 * their texts, through small rules that yield list indexes and the bar position. The model comes
 * first, as its force maximum limits that position. Doubles are range-checked before they become
 * integers.
 */
#include "exchange/status_display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "exchange/number_text.h"

namespace kolt2 {

namespace {

// Truncates toward zero into a 32-bit integer, or returns nothing when the value is NaN or its
// whole part lies outside the range. Casting such a double to int would be undefined behaviour.
std::optional<std::int32_t> Truncated(double value) {
  if (std::isnan(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // Tested after truncation, so 2147483647.9 still fits; infinities fail here.
  if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

}  // namespace

MediaWeight MediaWeightFromSpeed(double vectorSpeed) {
  // 29.9 is still heavy and 30 is light.
  if (vectorSpeed >= 1 && vectorSpeed < 30) return {kWeightItems[0], 0};
  return {kWeightItems[1], 1};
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
  // Keeps the two limits in order: with 10 and 5, a force of 20 would otherwise return 5, below
  // the minimum.
  maximum = std::max(maximum, minimum);
  // NaN fails both comparisons below and would reach the cast, so it leaves here.
  if (std::isnan(bladeForce)) return minimum;
  // Clamp in double first: it keeps huge values out of the integer conversion.
  const double whole = std::trunc(bladeForce);
  if (whole <= minimum) return minimum;
  if (whole >= maximum) return maximum;
  // Only values strictly between two int limits get this far, so the cast cannot overflow.
  return static_cast<int>(whole);
}

std::string ForceLabelText(int position) {
  return FormatInteger(position);
}

// The limits are the entries of kOffsetItems times 1000, in the same order, so the list and this
// chain must change together. They must also rise, since the first match wins: 260 passes 250 and
// stops at 275, index 3. NaN fails every test and ends at 7, as does anything above 750.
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

StatusDisplayPlan PlanStatusDisplay(const MachineStatus& s) {
  StatusDisplayPlan plan;
  // Left empty without a new identity; the force position below then uses the general maximum.
  if (s.IdentityReceived != 0) plan.model = AdaptationFor(s.ModelName);

  StatusCaptions& c = plan.captions;
  c.LaLength = FormatNumber(s.PaperLength);
  c.LaWidth = FormatNumber(s.PaperWidth);
  c.LaSpeed = FormatNumber(s.VectorSpeed);
  c.LaForce = FormatNumber(s.BladeForce);
  c.LaOffset = FormatNumber(s.BladeOffset);
  c.LaAccel = FormatNumber(s.VectorQuality);
  c.LaSmooth = FormatNumber(s.VectorSmooth);
  c.LaUnroll = FormatNumber(s.AutoUnroll);
  c.LaMedia = FormatNumber(s.MediaType);
  c.LaXScale = FormatNumber(s.XScale);
  c.LaYScale = FormatNumber(s.YScale);
  // The texts are copied, so the plan stays valid after the snapshot is gone.
  c.LaCName = s.CName;
  c.LaMName = s.ModelName;
  c.LaVer = s.VersionText;
  c.LaDate = s.DateText;
  c.LaTime = s.TimeText;

  plan.weight = MediaWeightFromSpeed(s.VectorSpeed);
  plan.accelIndex = AccelIndexFromQuality(s.VectorQuality);
  plan.mediaIndex = MediaIndexFromType(s.MediaType);
  // Both settings share the two-item on/off list, so one item count serves them.
  plan.unrollIndex = TruncatedListIndex(s.AutoUnroll, kOnOffListItems);
  plan.smoothIndex = TruncatedListIndex(s.VectorSmooth, kOnOffListItems);
  plan.offsetIndex = OffsetIndexFromMicrometres(s.BladeOffset);
  plan.forcePosition = ForceScrollPosition(s.BladeForce, kForceMinimum,
                                           plan.model ? plan.model->forceMaximum : kForceMaximum);
  return plan;
}

// Reads only the two mark offsets, and so does not depend on the identity flag or the plan above.
MarkOffsetLabels PlanMarkOffsetLabels(const MachineStatus& snapshot) {
  return {MarkOffsetText(snapshot.MarkXOffset), MarkOffsetText(snapshot.MarkYOffset)};
}

}  // namespace kolt2
