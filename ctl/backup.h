// The backup file: everything `status` reads, with a format version, the time it was taken and
// the connection it was taken on, as one JSON document:
//   {"format": "kolt2ctl backup", "formatVersion": 1, "savedAt": "2026-05-04T09:30:00Z",
//    "connection": "/dev/ttyUSB0", "status": {... as status --json ...}}
// The identity (company, model, version, date, time) is part of "status".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/machine_values.h"
#include "ctl/settings_plan.h"

namespace kolt2::ctl {

inline constexpr int kBackupFormatVersion = 1;
inline constexpr std::string_view kBackupFormat = "kolt2ctl backup";

// The time as RFC 3339 UTC with whole seconds ("2026-05-04T09:30:00Z").
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

// The backup document as text.
std::string BackupDocument(const ShownValues& values, std::chrono::system_clock::time_point savedAt,
                           std::string_view connection);

// What restore takes from a backup: the values it may write and the model it was taken from.
struct BackupValues {
  std::string model;
  std::string savedAt;
  // All seven settings, in writing order: list indexes, and the force as whole grams from 5 to
  // 400 (the connected model's range is checked against the machine).
  std::vector<SettingValue> settings;
  // As the backup holds them, from 1 to below 2147483648. The calibration command that writes
  // them carries whole numbers: a fraction is dropped when one is written.
  double xScale = 0;
  double yScale = 0;
  // Millimetres; present only in a backup of a model with the registration-mark sensor.
  std::optional<double> markXOffset;
  std::optional<double> markYOffset;
};

// Reads a backup document. Raises UsageError for text that is not JSON, a document that is not
// a backup of a known format version, and any value that is missing, of the wrong type, not
// finite, no item of its list, or out of range: the message names the key and what it may hold.
// A speed selects the media weight by the window's rule.
BackupValues ParseBackup(std::string_view text);

}  // namespace kolt2::ctl
