// Command codes that SendCommand takes, the bytes of the five queries, and the order in which a
// Connect asks the first four.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kolt2 {

enum CommandCode : std::uint32_t {
  HardClipQuery = 1,
  SettingsQuery = 2,
  IdentityQuery = 3,
  TestSquareCommand = 4,
  CalibrationCommand = 5,
  ScaleQuery = 7,
  MarkOffsetQuery = 17,
};

// The queries of a Connect, in the order it sends them, each once the reply to the one before has
// been parsed. The mark offsets are asked for after these, and only once the identity shows a
// model with the sensor.
inline constexpr std::array<CommandCode, 4> kConnectQueryOrder = {HardClipQuery, SettingsQuery,
                                                                  ScaleQuery, IdentityQuery};

// The query text of a code, or an empty view when the code is not a query.
std::string_view QueryText(std::uint32_t code);

inline bool IsQuery(std::uint32_t code) {
  return !QueryText(code).empty();
}

// The closing command that follows every change of settings, scale factors or mark offsets.
inline constexpr std::string_view kClosingCommand = "\x1B.C1;0;:";

// Written to each direct USB device when the connection list probes it.
inline constexpr std::string_view kProbeIdentityQuery = "\x1B.R4:\r\n";

}  // namespace kolt2
