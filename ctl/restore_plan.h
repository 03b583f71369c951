// What `restore` writes, planned from a backup and what the cutter shows before anything is
// written, and what it then checks in what it reads back. Pure functions, callable from any
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctl/backup.h"
#include "ctl/machine_values.h"
#include "ctl/output.h"
#include "tuning/settings_update.h"

namespace kolt2::ctl {

// The three groups restore may write: the settings, the scale factors and the mark offsets, each
// only when one of its values differs from what the cutter holds.
struct RestorePlan {
  SettingsSelection settings;  // all seven, as "Update" writes them
  // Each value that differs, old -> new: the settings in writing order, then the scale factors,
  // then the mark offsets.
  std::vector<Change> changes;
  bool writeSettings = false;
  bool writeScale = false;
  bool writeMarks = false;
  double xScale = 0, yScale = 0;          // as the backup holds them
  double markXUnits = 0, markYUnits = 0;  // plotter units
};

// Told each value of the backup that is left as the cutter has it, as a line to show the user
// (without a prefix or line end).
using RestoreNote = std::function<void(const std::string& line)>;

// The plan that puts the backup's values on a cutter that shows `shown`. A force counts as the
// same when it makes the same force code; a scale factor is compared as the backup holds it, and
// a mark offset as the window shows it. The media type stays where the window keeps the media
// list disabled, and the mark offsets where the cutter has no sensor; a note tells each that
// the backup would change. Raises UsageError "the backup's ..." for a setting this model does
// not allow, and what PlanSettings raises.
RestorePlan PlanRestore(const BackupValues& backup, const ShownValues& shown,
                        const RestoreNote& note);

// The values that a cutter read back after the plan was written shows otherwise than written,
// each as "key reads X, not Y". Only the groups the plan writes are looked at.
std::vector<std::string> Mismatches(const RestorePlan& plan, const ShownValues& back);

}  // namespace kolt2::ctl
