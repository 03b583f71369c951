// Status display rules: how what the machine reported (MachineStatus) turns into the texts,
// list indexes and scroll-bar position of the main window (how it adapts to the connected model
// is in model_rules.h). Everything here is pure and needs no widgets; the window's timer handlers
// take a snapshot of MachineStatus under the exchange's lock, compute a plan here and apply it.
//
// Every function may be called from any thread. None keeps state.
//
// Texts in a plan partly come from the machine (model name, version, dates). They are untrusted:
// the window must show them as plain text, never as rich text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchange/machine_status.h"
#include "exchange/model_rules.h"
#include "exchange/setting_lists.h"

namespace kolt2 {

// ---- value rules ----

// "Heavy" and index 0 of CBWeight when 1 <= speed < 30, otherwise (NaN included) "Light" and 1.
struct MediaWeight {
  std::string_view caption;
  int index;
};
MediaWeight MediaWeightFromSpeed(double vectorSpeed);

// CBAccel: 0 for a quality of exactly 1 or 2, 1 for exactly 3 or 5, -1 (no item) otherwise.
int AccelIndexFromQuality(double vectorQuality);

// CBMedia: 0 for a media type of exactly 3, 1 for anything else.
int MediaIndexFromType(double mediaType);

// CBUnroll and CBSmooth: the value with its fraction dropped (toward zero) when that is an index
// of a list with itemCount items; -1 (no item) otherwise, including NaN, infinities and values
// far outside any integer range. So 1.9 gives 1, -0.5 gives 0, 2 gives -1 for two items.
int TruncatedListIndex(double value, int itemCount);
inline constexpr int kOnOffListItems = static_cast<int>(kOnOffItems.size());

// SBForce's position for a blade force: the force with its fraction dropped (toward zero), held
// within [minimum, maximum]. Values beyond any integer range land at the nearer end; NaN lands at
// the minimum. A maximum below the minimum is read as the minimum, as the scroll bar does.
int ForceScrollPosition(double bladeForce, int minimum, int maximum);

// The caption that SBForce's change handler gives LaForce: the position as a whole number.
std::string ForceLabelText(int position);

// CBOffset from the blade offset in micrometres, first rule that holds: 0 -> 0, <= 175 -> 1,
// <= 250 -> 2, <= 275 -> 3, <= 300 -> 4, <= 500 -> 5, <= 750 -> 6, otherwise 7. A reported
// offset between two items selects the larger one; a negative one selects index 1 ("0.175").
int OffsetIndexFromMicrometres(double bladeOffset);

// A mark-sensor offset in plotter units shown in millimetres: number text of units x 0.025
// (40 -> "1", 7 -> "0.175", -12 -> "-0.3").
std::string MarkOffsetText(double units);

// ---- the Timer1 plan ----

// The captions of the sixteen status labels, each named after its label: the reported numbers as
// number texts, the reported texts unchanged.
struct StatusCaptions {
  std::string LaLength;  // PaperLength
  std::string LaWidth;   // PaperWidth
  std::string LaSpeed;   // VectorSpeed
  std::string LaForce;   // BladeForce, as reported (SBForce's change handler may replace it)
  std::string LaOffset;  // BladeOffset
  std::string LaAccel;   // VectorQuality
  std::string LaSmooth;  // VectorSmooth
  std::string LaUnroll;  // AutoUnroll
  std::string LaMedia;   // MediaType
  std::string LaXScale;  // XScale
  std::string LaYScale;  // YScale
  std::string LaCName;   // CName
  std::string LaMName;   // ModelName
  std::string LaVer;     // VersionText
  std::string LaDate;    // DateText
  std::string LaTime;    // TimeText
};

struct StatusDisplayPlan {
  // Present only when an identity was received since the last tick (IdentityReceived != 0).
  std::optional<ModelAdaptation> model;
  StatusCaptions captions;
  MediaWeight weight{};  // caption of LaWeight and CBWeight's index
  int accelIndex = -1;
  int mediaIndex = -1;
  int unrollIndex = -1;
  int smoothIndex = -1;
  int offsetIndex = -1;
  // SBForce's position: the reported force with its fraction dropped, held within the range the
  // bar has once `model` (if any) is applied, or within the widest one; the bar itself then holds
  // it within its own.
  int forcePosition = kForceMinimum;
};

// Computes what Timer1's tick shows. The window clears IdentityReceived in the same locked step
// in which it takes the snapshot, then applies model (if any) first, then the captions, LaWeight,
// the list indexes and last SBForce's position. Setting the position runs SBForceChange only when
// the position actually changes; otherwise LaForce keeps the reported force. So a force of 500 on
// a low-force model shows "250" when the position moved to 250, and "500" when the bar already
// stood at 250 (for instance because lowering the maximum had just pulled it there).
//
// Raises FloatingPointError for a non-finite number in the snapshot; the reply parser never
// stores one.
StatusDisplayPlan PlanStatusDisplay(const MachineStatus& snapshot);

// What Timer2's tick shows: the captions of LaDOVOV_X_Offset and LaDOVOV_Y_Offset.
struct MarkOffsetLabels {
  std::string x;
  std::string y;
};
MarkOffsetLabels PlanMarkOffsetLabels(const MachineStatus& snapshot);

}  // namespace kolt2
