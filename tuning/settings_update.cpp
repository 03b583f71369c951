/*
 * Turns the selected list indexes and the force position into a fixed sequence of command strings.
 * Indexes are formatted unchanged, while the force first passes through a conversion chosen by the
 * model name. The closing command comes last, so callers must keep the array's order.
 */
#include "tuning/settings_update.h"

#include "exchange/commands.h"
#include "exchange/model_rules.h"
#include "exchange/number_text.h"
#include "tuning/arithmetic.h"

namespace kolt2 {

std::string SettingCommand(int setting, std::int32_t value) {
  return "\x1B.C1;" + FormatInteger(setting) + ";" + FormatInteger(value) + ":";
}

std::int32_t ForceCode(std::int32_t position, bool lowForceModel) {
  if (lowForceModel) return position;
  // 64-bit so that 32 p cannot overflow; the quotient is smaller in magnitude than p.
  const std::int64_t p = position;
  // Adding 25, half the divisor, makes the truncating division round to nearest for positive
  // positions: 3 gives 121 / 50 = 2, and 5 gives 185 / 50 = 3.
  return static_cast<std::int32_t>((32 * p + 25) / 50);
}

std::array<std::string, 8> SettingsUpdateCommands(const SettingsSelection& selection,
                                                  std::string_view modelName) {
  return {
      SettingCommand(16, selection.offsetIndex),
      SettingCommand(17, selection.weightIndex),
      SettingCommand(18, selection.accelIndex),
      SettingCommand(19, selection.smoothIndex),
      SettingCommand(20, selection.unrollIndex),
      SettingCommand(21, selection.mediaIndex),
      SettingCommand(22, ForceCode(selection.forcePosition, IsLowForceModel(modelName))),
      std::string(kClosingCommand),
  };
}

double BladeOffsetFromText(std::string_view text) {
  return CheckedProduct(ParseNumber(text), 1000);
}

}  // namespace kolt2
