#include "exchange/model_rules.h"

#include <algorithm>
#include <array>

namespace kolt2 {

namespace {

// Checked in this order. A name with the first entry also holds the second; the first is kept
// so the table names every family the rule is meant for.
constexpr std::array<std::string_view, 3> kLowForceModels = {"Marten 24 QV", "Marten 24", "Tovel"};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

bool IsLowForceModel(std::string_view name) {
  return std::any_of(kLowForceModels.begin(), kLowForceModels.end(),
                     [name](std::string_view entry) { return Contains(name, entry); });
}

bool HasMarkOffsetFeature(std::string_view name) {
  return IsLowForceModel(name) && Contains(name, "QV");
}

ModelAdaptation AdaptationFor(std::string_view modelName) {
  ModelAdaptation model;
  if (!IsLowForceModel(modelName)) return model;
  model.forceMaximum = kLowForceMaximum;
  model.mediaEnabled = false;
  if (HasMarkOffsetFeature(modelName)) {
    model.markButton = MarkButtonVisibility::Visible;
    model.queryMarkOffsets = true;
  } else {
    model.markButton = MarkButtonVisibility::Hidden;
  }
  return model;
}

}  // namespace kolt2
