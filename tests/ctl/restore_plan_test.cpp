// What restore would write, planned from a backup and the cutter's values without a cutter: which
// groups it writes, the changes it prints, what it leaves and says so, what it refuses, and what
// it finds wrong in the values read back.
#include "ctl/restore_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "ctl/errors.h"
#include "exchange/model_rules.h"

namespace kolt2::ctl {
namespace {

// A cutter as a Connect reads it: 308.625 x 1697.25 mm, speed 20 (heavy), 150 g, 0.275 mm,
// draft, smoothing off, unroll on, single sheets, scale 10012.5 and 9987, and on models with the
// sensor mark offsets of 1 and -0.3 mm.
MachineStatus Cutter(const std::string& model) {
  MachineStatus s;
  s.PaperLength = 308.625;
  s.PaperWidth = 1697.25;
  s.VectorSpeed = 20;
  s.BladeForce = 150;
  s.BladeOffset = 275;
  s.VectorQuality = 3;
  s.VectorSmooth = 0;
  s.AutoUnroll = 1;
  s.MediaType = 3;
  s.XScale = 10012.5;
  s.YScale = 9987;
  s.MarkXOffset = 40;
  s.MarkYOffset = -12;
  s.IdentityReceived = 1;
  s.ModelName = model;
  return s;
}

ShownValues Shown(const MachineStatus& status) {
  return ShowValues(status, HasMarkOffsetFeature(status.ModelName));
}

// The backup of a cutter, taken as `backup` takes it.
BackupValues BackupOf(const MachineStatus& status) {
  return ParseBackup(
      BackupDocument(Shown(status), std::chrono::system_clock::time_point(), "/dev/ttyS0"));
}

void Put(BackupValues& backup, Setting setting, int value) {
  for (SettingValue& v : backup.settings)
    if (v.setting == setting) v.value = value;
}

using StatusEdit = std::function<void(MachineStatus&)>;
using BackupEdit = std::function<void(BackupValues&)>;

struct Planned {
  RestorePlan plan;
  std::string changes;  // as restore prints them
  std::vector<std::string> notes;
};

// Restores a backup of Cutter(model), edited by editBackup, onto Cutter(model) edited by editNow.
Planned Plan(const std::string& model, const StatusEdit& editNow, const BackupEdit& editBackup) {
  BackupValues backup = BackupOf(Cutter(model));
  if (editBackup) editBackup(backup);
  MachineStatus now = Cutter(model);
  if (editNow) editNow(now);
  Planned planned;
  planned.plan = PlanRestore(backup, Shown(now),
                             [&](const std::string& line) { planned.notes.push_back(line); });
  std::ostringstream lines;
  WriteChangeLines(lines, planned.plan.changes);
  planned.changes = lines.str();
  return planned;
}

TEST(RestorePlan, WritesOnlyTheGroupsThatDifferAndSaysWhatItLeaves) {
  const std::string mediaNote =
      "the backup's media Roll is not restored: this model's media type cannot be chosen";
  const std::string marksNote =
      "the backup's mark offsets are not restored: this model has no registration-mark sensor";
  struct Row {
    const char* name;
    const char* model;
    StatusEdit now;
    BackupEdit backup;
    const char* changes;
    bool settings, scale, marks;
    std::vector<std::string> notes;
  };
  const Row rows[] = {
      {"nothing differs", "Marten 24 QV", {}, {}, "", false, false, false, {}},
      {"each group, in the order status prints the values",
       "Marten 24 QV",
       {},
       [](BackupValues& b) {
         Put(b, Setting::Quality, 0);
         Put(b, Setting::Force, 90);
         b.xScale = 10050.7;
         b.markYOffset = 0.5;
       },
       "quality: Draft -> Fine\n"
       "force: 150 g -> 90 g\n"
       "xScale: 10012.5 -> 10050\n"
       "markYOffset: -0.3 mm -> 0.5 mm\n",
       true,
       true,
       true,
       {}},
      // Most models take the force as a code of 0.64 per gram: 151 and 152 g are one code.
      {"a force of the same code",
       "Orca 60",
       [](MachineStatus& s) { s.BladeForce = 151; },
       [](BackupValues& b) { Put(b, Setting::Force, 152); },
       "",
       false,
       false,
       false,
       {}},
      {"a force of another code",
       "Marten 24",
       [](MachineStatus& s) { s.BladeForce = 151; },
       [](BackupValues& b) { Put(b, Setting::Force, 152); },
       "force: 151 g -> 152 g\n",
       true,
       false,
       false,
       {}},
      {"a reported force with a fraction",
       "Orca 60",
       [](MachineStatus& s) { s.BladeForce = 150.5; },
       {},
       "",
       false,
       false,
       false,
       {}},
      {"a reported force beyond the model's range",
       "Marten 24",
       [](MachineStatus& s) { s.BladeForce = 300; },
       [](BackupValues& b) { Put(b, Setting::Force, 250); },
       "force: 300 g -> 250 g\n",
       true,
       false,
       false,
       {}},
      {"a reported value that matches no item",
       "Orca 60",
       [](MachineStatus& s) { s.VectorQuality = 4; },
       {},
       "quality: none -> Draft\n",
       true,
       false,
       false,
       {}},
      {"media where the window lets one choose it",
       "Orca 60",
       {},
       [](BackupValues& b) { Put(b, Setting::Media, 1); },
       "media: Single -> Roll\n",
       true,
       false,
       false,
       {}},
      {"media where the window disables the list",
       "Marten 24",
       {},
       [](BackupValues& b) { Put(b, Setting::Media, 1); },
       "",
       false,
       false,
       false,
       {mediaNote}},
      {"mark offsets for a cutter without the sensor",
       "Orca 60",
       {},
       [](BackupValues& b) {
         b.markXOffset = 1;
         b.markYOffset = -0.3;
       },
       "",
       false,
       false,
       false,
       {marksNote}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Planned p = Plan(row.model, row.now, row.backup);
    EXPECT_EQ(p.changes, row.changes);
    EXPECT_EQ(p.plan.writeSettings, row.settings);
    EXPECT_EQ(p.plan.writeScale, row.scale);
    EXPECT_EQ(p.plan.writeMarks, row.marks);
    EXPECT_EQ(p.notes, row.notes);
  }

  // What the commands carry: the scale factors as the backup holds them (the calibration text
  // drops the fraction), the mark offsets in plotter units, the settings as "Update" writes them.
  const Planned each = Plan("Marten 24 QV", {}, rows[1].backup);
  EXPECT_EQ(each.plan.xScale, 10050.7);
  EXPECT_EQ(each.plan.yScale, 9987);
  EXPECT_EQ(each.plan.markXUnits, 40);
  EXPECT_EQ(each.plan.markYUnits, 20);
  EXPECT_EQ(each.plan.settings.accelIndex, 0);
  EXPECT_EQ(each.plan.settings.forcePosition, 90);
  EXPECT_EQ(each.plan.settings.offsetIndex, 3);
}

TEST(RestorePlan, RefusesASettingTheModelDoesNotAllowAfterItsNotes) {
  std::vector<std::string> notes;
  BackupValues backup = BackupOf(Cutter("Orca 60"));
  Put(backup, Setting::Media, 1);
  Put(backup, Setting::Force, 300);
  try {
    PlanRestore(backup, Shown(Cutter("Marten 24 QV")),
                [&](const std::string& line) { notes.push_back(line); });
    ADD_FAILURE() << "no error";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()),
              "the backup's force: 300 g is outside 5 to 250 g, the range of this model");
  }
  EXPECT_EQ(notes.size(), 1u);  // the media note came first, as the settings are checked in order
}

TEST(RestorePlan, MismatchesAreTheWrittenValuesThatDidNotTake) {
  const BackupEdit edit = [](BackupValues& b) {
    Put(b, Setting::Quality, 0);
    Put(b, Setting::Force, 90);
    b.xScale = 10050.7;
    b.markYOffset = 0.5;
  };
  const RestorePlan all = Plan("Marten 24 QV", {}, edit).plan;
  const StatusEdit took = [](MachineStatus& s) {
    s.VectorQuality = 1;
    s.BladeForce = 90;
    s.XScale = 10050;
    s.MarkYOffset = 20;
  };
  struct Row {
    const char* name;
    const RestorePlan* plan;
    const char* model;
    StatusEdit back;
    std::vector<std::string> wrong;
  };
  const RestorePlan settingsOnly =
      Plan("Orca 60", {}, [](BackupValues& b) { Put(b, Setting::Force, 152); }).plan;
  const Row rows[] = {
      {"every value took", &all, "Marten 24 QV", took, {}},
      {"each group shows one value otherwise",
       &all,
       "Marten 24 QV",
       [&](MachineStatus& s) {
         took(s);
         s.VectorQuality = 3;
         s.BladeForce = 91;
         s.XScale = 10050.7;
         s.MarkYOffset = -12;
       },
       {"quality reads Draft, not Fine", "force reads 91 g, not 90 g",
        "xScale reads 10050.7, not 10050", "markYOffset reads -0.3 mm, not 0.5 mm"}},
      {"a force read back in the same code",
       &settingsOnly,
       "Orca 60",
       [](MachineStatus& s) { s.BladeForce = 151; },
       {}},
      {"a group that was not written is not looked at",
       &settingsOnly,
       "Orca 60",
       [](MachineStatus& s) {
         s.BladeForce = 152;
         s.XScale = 1;
       },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MachineStatus back = Cutter(row.model);
    row.back(back);
    EXPECT_EQ(Mismatches(*row.plan, Shown(back)), row.wrong);
  }
}

}  // namespace
}  // namespace kolt2::ctl
