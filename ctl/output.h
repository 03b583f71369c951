// How kolt2ctl prints what it read and what it changed: plain lines by default, one value a line
// as "key: value unit", and JSON documents with --json. Keys are the same in both.
//
// Texts from the machine pass through TerminalText in plain lines; JSON escapes them itself. The
// JSON library stays inside output.cpp and backup.cpp, which keeps it out of every other file's
// compilation.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ctl/machine_values.h"
#include "ctl/session.h"

namespace kolt2::ctl {

// One value as JSON holds it: null, a number (whole values are written without a fraction) or a
// text.
using Value = std::variant<std::monostate, double, std::string>;

// status --json: paperLength, paperWidth, speed, force, offset, quality, smooth, unroll, media,
// xScale, yScale, markXOffset, markYOffset, company, model, version, date, time. Lengths in mm
// as displayed, force in grams; a list's value is its item's text ("Draft"), or null when the
// display selects no item; the mark offsets are null on models without the sensor.
std::string StatusDocument(const ShownValues& values);

// The same as plain lines ("force: 150 g"); the mark offsets are left out on models without the
// sensor.
void WriteStatusLines(std::ostream& out, const ShownValues& values);

// list --json: [{"connection": ..., "kind": ..., "model": ... or null}, ...]; kind as KindName.
std::string ListDocument(const std::vector<ListedConnection>& connections);
// "direct-usb", "serial" or "vendor-usb".
std::string_view KindName(ConnectionKind kind);

// One value that a command changes (or would change).
struct Change {
  std::string key;
  std::string oldText;  // with its unit, as a plain line shows it
  std::string newText;
  Value oldValue;  // as StatusDocument holds it
  Value newValue;
};

// The change of one setting from what `shown` shows to newValue (an item index, or grams).
Change SettingChange(Setting setting, const ShownValues& shown, int newValue);

// "key: old -> new" lines.
void WriteChangeLines(std::ostream& out, const std::vector<Change>& changes);
// {"changes": {"key": {"old": ..., "new": ...}, ...}}
std::string ChangesDocument(const std::vector<Change>& changes);

// restore --json: {"model": {"cutter": ..., "backup": ...}} when the backup is of another model,
// then "changes", "written", and "readBack" (as StatusDocument) once written.
struct RestoreReport {
  std::optional<std::pair<std::string, std::string>> otherModel;  // the cutter's, the backup's
  std::vector<Change> changes;
  bool written = false;
  std::optional<ShownValues> readBack;
};
std::string RestoreDocument(const RestoreReport& report);

// A setting's value as StatusDocument holds it: the item's text, the offset in mm, the force in g.
Value SettingValueOf(Setting setting, int value);

}  // namespace kolt2::ctl
