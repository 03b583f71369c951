// What the connected model's name decides: whether it takes the low blade forces, whether it
// carries the registration-mark sensor, and how the window adapts to it once its identity is in.
//
// Names are matched by case-sensitive substrings, anywhere in the name; a name is untrusted text
// from the machine and is searched whole, zero bytes included. Pure functions; any thread.
#pragma once

#include <string_view>

namespace kolt2 {

// True when the name contains "Marten 24 QV", "Marten 24" or "Tovel". An empty name is not a
// low-force model.
bool IsLowForceModel(std::string_view name);

// Models with the registration-mark sensor: low-force models whose name also contains "QV".
bool HasMarkOffsetFeature(std::string_view name);

// SBForce's range: the same minimum for every model, a lower maximum for low-force ones.
inline constexpr int kForceMinimum = 5;
inline constexpr int kForceMaximum = 400;
inline constexpr int kLowForceMaximum = 250;

// BuDOVOVUpdate's visibility after a new identity: shown for models with the mark sensor, hidden
// for the other low-force models, left as it is for every other model.
enum class MarkButtonVisibility { Unchanged, Visible, Hidden };

// What a newly received identity changes in the window. Whatever the model, the window also
// enables BuUpdate and BuDOVOVUpdate.
struct ModelAdaptation {
  int forceMaximum = kForceMaximum;  // SBForce's new maximum
  bool mediaEnabled = true;          // CBMedia's enabled state
  MarkButtonVisibility markButton = MarkButtonVisibility::Unchanged;
  bool queryMarkOffsets = false;  // send MarkOffsetQuery, then start Timer2
};

ModelAdaptation AdaptationFor(std::string_view modelName);

}  // namespace kolt2
