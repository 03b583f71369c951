/*
 * Reads a reply line by moving a string_view along the caller's text: Take cuts the field at the
 * front, Skip drops it together with its comma, and the code of the awaited query picks which
 * sequence runs. ParseReply and FitsReplyShape prepare the line alike, so the shape test judges
 * the same text that the parse would read. The parse itself never checks the layout; a field whose
 * delimiter is missing is cut as empty text. Nothing is remembered between calls.
 */
#include "exchange/reply.h"

#include <algorithm>
#include <string>

#include "exchange/commands.h"
#include "exchange/number_text.h"

namespace kolt2 {

namespace {

constexpr double kMillimetresPerUnit = 0.025;

std::string_view UpToZero(std::string_view s) {
  const auto z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// Without the cast, bytes from 0x80 on would be negative where char is signed, and would be
// trimmed as blanks.
bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// Removes everything up to and including the first comma; a text without one stays as it is.
void Skip(std::string_view& s) {
  const auto c = s.find(',');
  if (c != std::string_view::npos) s.remove_prefix(c + 1);
}

// The text before the first d; empty when there is none. The text itself is not changed.
std::string_view Take(std::string_view s, char d) {
  const auto c = s.find(d);
  return c == std::string_view::npos ? std::string_view{} : s.substr(0, c);
}

// The third field is the length and the fourth, up to the end of the text, the width:
// "0,0,12000,8000" stores 300 and 200. The length is cut out before the third Skip moves past it.
void ParseHardClip(std::string_view s, MachineStatus& st) {
  Skip(s);
  Skip(s);
  const std::string_view x = Take(s, ',');
  Skip(s);
  st.PaperLength = ParseNumber(x) * kMillimetresPerUnit;
  st.PaperWidth = ParseNumber(s) * kMillimetresPerUnit;
}

// One skipped field, six ended by commas and a last one ended by ";" make up the seven commas
// FitsReplyShape asks for. The array's order is the order of the fields in the reply.
void ParseSettings(std::string_view s, MachineStatus& st) {
  Skip(s);
  double* const fields[] = {&st.VectorSpeed,   &st.BladeForce,   &st.BladeOffset,
                            &st.VectorQuality, &st.VectorSmooth, &st.AutoUnroll};
  for (double* field : fields) {
    *field = ParseNumber(Take(s, ','));
    Skip(s);
  }
  st.MediaType = ParseNumber(Take(s, ';'));
}

// The numbers are stored unscaled; for mark offsets, MarkOffsetText converts them to millimetres
// later.
void ParsePair(std::string_view s, double& first, double& second) {
  Skip(s);
  first = ParseNumber(Take(s, ','));
  Skip(s);
  second = ParseNumber(Take(s, ';'));
}

void ParseIdentity(std::string_view s, MachineStatus& st) {
  Skip(s);
  std::string* const fields[] = {&st.CName, &st.ModelName, &st.VersionText, &st.DateText};
  for (std::string* field : fields) {
    field->assign(Take(s, ','));
    Skip(s);
  }
  // Runs to the semicolon, so further commas stay in this text.
  st.TimeText.assign(Take(s, ';'));
  // Set after all five texts are stored, because PlanStatusDisplay looks up the model by ModelName
  // when it finds this set.
  st.IdentityReceived = 1;
}

}  // namespace

void ParseReply(std::string_view line, std::uint32_t pendingCommand, MachineStatus& status) {
  // The cut comes before the trim, so that blanks standing just before the zero byte are removed
  // too.
  const std::string_view s = Trim(UpToZero(line));
  switch (pendingCommand) {
    case HardClipQuery:
      ParseHardClip(s, status);
      break;
    case SettingsQuery:
      ParseSettings(s, status);
      break;
    case ScaleQuery:
      ParsePair(s, status.XScale, status.YScale);
      break;
    case IdentityQuery:
      ParseIdentity(s, status);
      break;
    case MarkOffsetQuery:
      ParsePair(s, status.MarkXOffset, status.MarkYOffset);
      break;
    default:
      break;
  }
}

bool FitsReplyShape(std::string_view line, std::uint32_t pendingCommand) {
  const std::string_view s = Trim(UpToZero(line));
  const auto semicolon = s.find(';');
  const std::string_view head = s.substr(0, semicolon);
  const auto commas = static_cast<std::size_t>(std::count(head.begin(), head.end(), ','));
  const bool closed = semicolon != std::string_view::npos;
  switch (pendingCommand) {
    // Three counted commas mean the text is not empty, so back() has a character to read.
    case HardClipQuery:
      // Its last field runs to the end of the line, and holds a number.
      return commas == 3 && !closed && s.back() != ',';
    case SettingsQuery:
      return commas == 7 && closed;
    case ScaleQuery:
    case MarkOffsetQuery:
      return commas == 2 && closed;
    case IdentityQuery:
      return commas >= 5 && closed;  // texts may hold further commas
    default:
      return true;
  }
}

// Must name the same codes for which FitsReplyShape demands a semicolon.
bool ReplyHasClosingMark(std::uint32_t pendingCommand) {
  switch (pendingCommand) {
    case SettingsQuery:
    case ScaleQuery:
    case MarkOffsetQuery:
    case IdentityQuery:
      return true;
    default:
      return false;
  }
}

// Picks the field that ParseIdentity stores as ModelName, but also trims blanks beside its commas,
// which ParseIdentity keeps. The result points into the caller's reply and lives no longer than
// that.
std::string_view ProbeModelName(std::string_view reply) {
  std::string_view s = UpToZero(reply);
  Skip(s);
  Skip(s);
  s = Take(s, ',');
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  return s;
}

}  // namespace kolt2
