// How kolt2ctl prints what it read and what it changed: plain lines by default, one value a line
// as "key: value unit", and JSON with --json. Keys are the same in both.
//
// Texts from the machine pass through TerminalText in plain lines; JSON escapes them itself.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/machine_values.h"

namespace kolt2::ctl {

// Objects keep their keys in the order they were added, so that output reads like the window.
using Json = nlohmann::ordered_json;

// A number as JSON: a whole value without a fraction ("40", not "40.0").
Json JsonNumber(double value);

// A JSON document as text, indented, with a line end. Strings are valid UTF-8 by construction;
// anything else would be replaced rather than raise.
std::string JsonText(const Json& document);

// status --json: paperLength, paperWidth, speed, force, offset, quality, smooth, unroll, media,
// xScale, yScale, markXOffset, markYOffset, company, model, version, date, time. Lengths in mm
// as displayed, force in grams; a list's value is its item's text ("Draft"), or null when the
// display selects no item; the mark offsets are null on models without the sensor.
Json StatusJson(const ShownValues& values);

// The same as plain lines ("force: 150 g"); the mark offsets are left out on models without the
// sensor.
void WriteStatusLines(std::ostream& out, const ShownValues& values);

// One value that a command changes (or would change).
struct Change {
  std::string key;
  std::string oldText;  // with its unit, as a plain line shows it
  std::string newText;
  Json oldValue;  // as StatusJson holds it
  Json newValue;
};

// "key: old -> new" lines.
void WriteChangeLines(std::ostream& out, const std::vector<Change>& changes);
// {"key": {"old": ..., "new": ...}, ...}
Json ChangesJson(const std::vector<Change>& changes);

// A setting's value as StatusJson holds it: the item's text, the offset in mm, the force in g.
Json SettingJson(Setting setting, int value);

}  // namespace kolt2::ctl
