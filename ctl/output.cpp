#include "ctl/output.h"

#include <cmath>
#include <cstdint>

#include "ctl/settings_plan.h"
#include "ctl/text.h"
#include "exchange/number_text.h"

namespace kolt2::ctl {

namespace {

Json ListItem(Setting setting, int index) {
  const auto items = SettingItems(setting);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
  return std::string(items[static_cast<std::size_t>(index)]);
}

Json OptionalNumber(const std::optional<double>& value) {
  if (!value) return nullptr;
  return JsonNumber(*value);
}

}  // namespace

Json JsonNumber(double value) {
  // Below 2^53 every whole double is exact as an integer, and the cast is defined.
  if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
    return static_cast<std::int64_t>(value);
  return value;
}

std::string JsonText(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json SettingJson(Setting setting, int value) {
  if (setting == Setting::Force) return value;
  if (setting == Setting::Offset) {
    if (value < 0 || static_cast<std::size_t>(value) >= kOffsetMicrometres.size()) return nullptr;
    return kOffsetMicrometres[static_cast<std::size_t>(value)] / 1000.0;
  }
  return ListItem(setting, value);
}

Json StatusJson(const ShownValues& v) {
  Json j = Json::object();
  j["paperLength"] = JsonNumber(v.paperLength);
  j["paperWidth"] = JsonNumber(v.paperWidth);
  j["speed"] = JsonNumber(v.speed);
  j["force"] = JsonNumber(v.force);
  j["offset"] = SettingJson(Setting::Offset, v.offset);
  j["quality"] = ListItem(Setting::Quality, v.quality);
  j["smooth"] = ListItem(Setting::Smooth, v.smooth);
  j["unroll"] = ListItem(Setting::Unroll, v.unroll);
  j["media"] = ListItem(Setting::Media, v.media);
  j["xScale"] = JsonNumber(v.xScale);
  j["yScale"] = JsonNumber(v.yScale);
  j["markXOffset"] = OptionalNumber(v.markXOffset);
  j["markYOffset"] = OptionalNumber(v.markYOffset);
  j["company"] = v.company;
  j["model"] = v.model;
  j["version"] = v.version;
  j["date"] = v.date;
  j["time"] = v.time;
  return j;
}

void WriteStatusLines(std::ostream& out, const ShownValues& v) {
  out << "paperLength: " << FormatNumber(v.paperLength) << " mm\n";
  out << "paperWidth: " << FormatNumber(v.paperWidth) << " mm\n";
  out << "speed: " << FormatNumber(v.speed) << " (" << ItemText(Setting::Weight, v.weight) << ")\n";
  out << "force: " << FormatNumber(v.force) << " g\n";
  out << "offset: " << ValueText(Setting::Offset, v.offset) << "\n";
  out << "quality: " << ValueText(Setting::Quality, v.quality) << "\n";
  out << "smooth: " << ValueText(Setting::Smooth, v.smooth) << "\n";
  out << "unroll: " << ValueText(Setting::Unroll, v.unroll) << "\n";
  out << "media: " << ValueText(Setting::Media, v.media) << "\n";
  out << "xScale: " << FormatNumber(v.xScale) << "\n";
  out << "yScale: " << FormatNumber(v.yScale) << "\n";
  if (v.markXOffset) out << "markXOffset: " << FormatNumber(*v.markXOffset) << " mm\n";
  if (v.markYOffset) out << "markYOffset: " << FormatNumber(*v.markYOffset) << " mm\n";
  out << "company: " << TerminalText(v.company) << "\n";
  out << "model: " << TerminalText(v.model) << "\n";
  out << "version: " << TerminalText(v.version) << "\n";
  out << "date: " << TerminalText(v.date) << "\n";
  out << "time: " << TerminalText(v.time) << "\n";
}

void WriteChangeLines(std::ostream& out, const std::vector<Change>& changes) {
  for (const Change& c : changes) out << c.key << ": " << c.oldText << " -> " << c.newText << "\n";
}

Json ChangesJson(const std::vector<Change>& changes) {
  Json j = Json::object();
  for (const Change& c : changes) j[c.key] = Json{{"old", c.oldValue}, {"new", c.newValue}};
  return j;
}

}  // namespace kolt2::ctl
