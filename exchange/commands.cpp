/*
 * Maps a query code to the bytes that ask it; IsQuery relies on other codes giving an empty view.
 */
#include "exchange/commands.h"

namespace kolt2 {

std::string_view QueryText(std::uint32_t code) {
  switch (code) {
    case HardClipQuery:
      return "OH;";
    case SettingsQuery:
      return "\x1B.R1:";
    case ScaleQuery:
      return "\x1B.R3:";
    case IdentityQuery:
      return "\x1B.R4:";
    case MarkOffsetQuery:
      return "\x1B.R5:";
    default:
      return {};
  }
}

}  // namespace kolt2
