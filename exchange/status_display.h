// Status display rules: how what the machine reported (MachineStatus) turns into the texts,
// list indexes and scroll-bar position of the main window, and how the window adapts to the
// connected model. Everything here is pure and needs no widgets; the window's timer handlers
// take a snapshot of MachineStatus under the exchange's lock, compute a plan here and apply it.
//
// Every function may be called from any thread. None keeps state.
//
// Texts in a plan partly come from the machine (model name, version, dates). They are untrusted:
// the window must show them as plain text, never as rich text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/machine_status.h"

namespace kolt2 {

// ---- model rules ----

// True when the name contains "Marten 24 QV", "Marten 24" or "Tovel" (case-sensitive
// substrings, anywhere in the name). An empty name is not a low-force model.
bool IsLowForceModel(std::string_view name);

// Models with the registration-mark sensor: low-force models whose name also contains "QV"
// (case-sensitive) anywhere.
bool HasMarkOffsetFeature(std::string_view name);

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
inline constexpr int kOnOffListItems = 2;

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

// ---- SBForce limits ----

inline constexpr int kForceMinimum = 5;
inline constexpr int kForceMaximum = 400;  // every model but the low-force ones
inline constexpr int kLowForceMaximum = 250;

// ---- the Timer1 plan ----

// BuDOVOVUpdate's visibility after a new identity: shown for models with the mark sensor, hidden
// for the other low-force models, left as it is for every other model.
enum class MarkButtonVisibility { Unchanged, Visible, Hidden };

// What a newly received identity changes. When present, the window also enables BuUpdate and
// BuDOVOVUpdate.
struct ModelAdaptation {
  int forceMaximum = kForceMaximum;  // SBForce's new maximum
  bool mediaEnabled = true;          // CBMedia's enabled state
  MarkButtonVisibility markButton = MarkButtonVisibility::Unchanged;
  bool queryMarkOffsets = false;  // send MarkOffsetQuery, then start Timer2
};

// One label's caption.
struct LabelText {
  std::string_view label;  // the label's object name, e.g. "LaLength"
  std::string text;
};

// SBForce as the tick finds it.
struct ForceBarState {
  int position = kForceMinimum;
  int maximum = kForceMaximum;
};

struct StatusDisplayPlan {
  // Present only when an identity was received since the last tick (IdentityReceived != 0).
  std::optional<ModelAdaptation> model;

  // The sixteen status labels in the order they are set: LaLength, LaWidth, LaSpeed, LaForce,
  // LaOffset, LaAccel, LaSmooth, LaUnroll, LaMedia, LaXScale, LaYScale (number texts), then
  // LaCName, LaMName, LaVer, LaDate, LaTime (the reported texts unchanged). LaForce here is the
  // reported force; forceCaption below is what LaForce finally shows.
  std::array<LabelText, 16> labels;

  MediaWeight weight{};  // caption of LaWeight and CBWeight's index
  int accelIndex = -1;
  int mediaIndex = -1;
  int unrollIndex = -1;
  int smoothIndex = -1;
  int offsetIndex = -1;

  int forceMaximum = kForceMaximum;   // SBForce's maximum once the tick is done
  int forcePosition = kForceMinimum;  // SBForce's position once the tick is done
  // LaForce once the tick is done. Setting the position runs SBForceChange only when the
  // position actually changes; otherwise LaForce keeps the reported force. So a force of 500 on
  // a low-force model shows "250" when the position moved to 250, and "500" when the bar already
  // stood at 250 (for instance because lowering the maximum had just pulled it there).
  std::string forceCaption;
};

// Computes what Timer1's tick shows. The window clears IdentityReceived in the same locked step
// in which it takes the snapshot, applies model (if any) first, then the labels, LaWeight, the
// list indexes, the scroll bar, and sets LaForce to forceCaption last (or lets its change handler
// produce the same caption). A window that applies the plan in that order with SBForceChange
// connected ends with exactly this state.
//
// Raises FloatingPointError for a non-finite number in the snapshot; the reply parser never
// stores one.
StatusDisplayPlan PlanStatusDisplay(const MachineStatus& snapshot, ForceBarState forceBar);

// What Timer2's tick shows: the captions of LaDOVOV_X_Offset and LaDOVOV_Y_Offset.
struct MarkOffsetLabels {
  std::string x;
  std::string y;
};
MarkOffsetLabels PlanMarkOffsetLabels(const MachineStatus& snapshot);

}  // namespace kolt2
