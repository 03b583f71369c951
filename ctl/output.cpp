/*
 * Renders statuses, connection lists, changes and restore results as plain lines on a stream or as
 * JSON text. The JSON builders assemble ordered documents that Text serialises, while the line
 * writers format values directly. SettingValueOf turns an item index into a typed value for both
 * the status document and SettingChange, so a setting looks the same in each. No state is kept
 * between calls.
 */
#include "ctl/output.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ctl/settings_plan.h"
#include "ctl/text.h"
#include "exchange/number_text.h"

namespace kolt2::ctl {

namespace {

// Objects keep their keys in the order they were added, so that output reads like the window.
using Json = nlohmann::ordered_json;

// Whole values become integers: 150.0 is written as 150, while 0.25 stays a double. NaN fails the
// first comparison and infinity the second, so neither reaches the cast; the library writes both
// as null.
Json Number(double value) {
  // Below 2^53 every whole double is exact as an integer, and the cast is defined.
  if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
    return static_cast<std::int64_t>(value);
  return value;
}

Json ToJson(const Value& value) {
  if (const double* number = std::get_if<double>(&value)) return Number(*number);
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  // The empty alternative of Value passes both tests above and ends here as null.
  return nullptr;
}

Json OptionalNumber(const std::optional<double>& value) {
  return value ? Number(*value) : Json(nullptr);
}

// Strings are valid UTF-8 by construction; anything else would be replaced rather than raise.
std::string Text(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json StatusJson(const ShownValues& v) {
  Json j = Json::object();
  j["paperLength"] = Number(v.paperLength);
  j["paperWidth"] = Number(v.paperWidth);
  j["speed"] = Number(v.speed);
  j["force"] = Number(v.force);
  // The list settings go through SettingValueOf, so an index that selects no item comes out as
  // null.
  j["offset"] = ToJson(SettingValueOf(Setting::Offset, v.offset));
  j["quality"] = ToJson(SettingValueOf(Setting::Quality, v.quality));
  j["smooth"] = ToJson(SettingValueOf(Setting::Smooth, v.smooth));
  j["unroll"] = ToJson(SettingValueOf(Setting::Unroll, v.unroll));
  j["media"] = ToJson(SettingValueOf(Setting::Media, v.media));
  j["xScale"] = Number(v.xScale);
  j["yScale"] = Number(v.yScale);
  j["markXOffset"] = OptionalNumber(v.markXOffset);
  j["markYOffset"] = OptionalNumber(v.markYOffset);
  j["company"] = v.company;
  j["model"] = v.model;
  j["version"] = v.version;
  j["date"] = v.date;
  j["time"] = v.time;
  return j;
}

Json ChangesJson(const std::vector<Change>& changes) {
  // Starting from an object makes an empty change list print as {} and not as null. If a key came
  // twice, the later change would replace the earlier one's values.
  Json j = Json::object();
  for (const Change& c : changes)
    j[c.key] = Json{{"old", ToJson(c.oldValue)}, {"new", ToJson(c.newValue)}};
  return j;
}

}  // namespace

Value SettingValueOf(Setting setting, int value) {
  if (setting == Setting::Force) return static_cast<double>(value);
  if (setting == Setting::Offset) {
    // The table holds micrometres, so an entry of 250 would give 0.25 mm. An index outside the
    // table gives the empty value.
    if (value < 0 || static_cast<std::size_t>(value) >= kOffsetMicrometres.size()) return {};
    return kOffsetMicrometres[static_cast<std::size_t>(value)] / 1000.0;
  }
  const auto items = SettingItems(setting);
  if (value < 0 || static_cast<std::size_t>(value) >= items.size()) return {};
  // Copied into a string so that the returned Value owns its text.
  return std::string(items[static_cast<std::size_t>(value)]);
}

Change SettingChange(Setting setting, const ShownValues& shown, int newValue) {
  Change change;
  change.key = SettingName(setting);
  // The old force is taken straight from shown, because the int used for the other settings would
  // lose a fraction: a reported 150.5 stays 150.5 in oldValue.
  if (setting == Setting::Force) {
    change.oldText = FormatNumber(shown.force) + " g";
    change.oldValue = shown.force;
  } else {
    const int old = ValueIn(SelectionOf(shown), setting);
    change.oldText = ValueText(setting, old);
    change.oldValue = SettingValueOf(setting, old);
  }
  change.newText = ValueText(setting, newValue);
  change.newValue = SettingValueOf(setting, newValue);
  return change;
}

std::string StatusDocument(const ShownValues& values) {
  return Text(StatusJson(values));
}

void WriteStatusLines(std::ostream& out, const ShownValues& v) {
  out << "paperLength: " << FormatNumber(v.paperLength) << " mm\n";
  out << "paperWidth: " << FormatNumber(v.paperWidth) << " mm\n";
  // The weight item appears only here, in brackets after the speed; the JSON status has no key for
  // it.
  out << "speed: " << FormatNumber(v.speed) << " (" << ItemText(Setting::Weight, v.weight) << ")\n";
  out << "force: " << FormatNumber(v.force) << " g\n";
  out << "offset: " << ValueText(Setting::Offset, v.offset) << "\n";
  out << "quality: " << ValueText(Setting::Quality, v.quality) << "\n";
  out << "smooth: " << ValueText(Setting::Smooth, v.smooth) << "\n";
  out << "unroll: " << ValueText(Setting::Unroll, v.unroll) << "\n";
  out << "media: " << ValueText(Setting::Media, v.media) << "\n";
  out << "xScale: " << FormatNumber(v.xScale) << "\n";
  out << "yScale: " << FormatNumber(v.yScale) << "\n";
  // Each offset is tested by itself and its line dropped when absent, whereas the JSON status
  // keeps the key with null.
  if (v.markXOffset) out << "markXOffset: " << FormatNumber(*v.markXOffset) << " mm\n";
  if (v.markYOffset) out << "markYOffset: " << FormatNumber(*v.markYOffset) << " mm\n";
  out << "company: " << TerminalText(v.company) << "\n";
  out << "model: " << TerminalText(v.model) << "\n";
  out << "version: " << TerminalText(v.version) << "\n";
  out << "date: " << TerminalText(v.date) << "\n";
  out << "time: " << TerminalText(v.time) << "\n";
}

std::string_view KindName(ConnectionKind kind) {
  // Without a default label the compiler can warn when a new kind is not handled; the return after
  // the switch covers values outside the enumerators.
  switch (kind) {
    case ConnectionKind::SerialPort:
      return "serial";
    case ConnectionKind::VendorUsb:
      return "vendor-usb";
    case ConnectionKind::DirectUsb:
      return "direct-usb";
  }
  return "";
}

std::string ListDocument(const std::vector<ListedConnection>& connections) {
  // Starts as an array so that no connections print as [] and not as null.
  Json array = Json::array();
  for (const ListedConnection& l : connections) {
    Json entry = Json::object();
    entry["connection"] = ValidUtf8(l.connection);
    entry["kind"] = KindName(l.kind);
    // A missing model becomes null but an empty one stays an empty text, so a reader can tell a
    // device that was not asked from one that gave no name.
    entry["model"] = l.model ? Json(ValidUtf8(*l.model)) : Json(nullptr);
    array.push_back(std::move(entry));
  }
  return Text(array);
}

void WriteChangeLines(std::ostream& out, const std::vector<Change>& changes) {
  for (const Change& c : changes) out << c.key << ": " << c.oldText << " -> " << c.newText << "\n";
}

std::string ChangesDocument(const std::vector<Change>& changes) {
  // The JSON library makes an object, not an array, of a braced list whose elements are all pairs
  // starting with a string.
  return Text(Json{{"changes", ChangesJson(changes)}});
}

std::string RestoreDocument(const RestoreReport& report) {
  Json j = Json::object();
  // Here "model" and "readBack" are left out when they have no value, while "changes" and
  // "written" are present in every report.
  if (report.otherModel)
    j["model"] = Json{{"cutter", report.otherModel->first}, {"backup", report.otherModel->second}};
  j["changes"] = ChangesJson(report.changes);
  j["written"] = report.written;
  if (report.readBack) j["readBack"] = StatusJson(*report.readBack);
  return Text(j);
}

}  // namespace kolt2::ctl
