// The commands of kolt2ctl. Each one checks everything it was given before it connects, reads the
// cutter as "Connect" does, checks what it will write against what it read, and only then writes.
#include "ctl/kolt2ctl.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ctl/backup.h"
#include "ctl/command_line.h"
#include "ctl/errors.h"
#include "ctl/machine_values.h"
#include "ctl/os/files.h"
#include "ctl/output.h"
#include "ctl/settings_plan.h"
#include "ctl/text.h"
#include "ctl/wire_trace_stream.h"
#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "exchange/status_display.h"
#include "tuning/arithmetic.h"
#include "tuning/mark_offset.h"
#include "tuning/scaling.h"
#include "tuning/settings_update.h"
#include "tuning/write_checks.h"

#ifndef KOLT2_VERSION
#define KOLT2_VERSION "unknown"
#endif

namespace kolt2::ctl {

namespace {

// A backup is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxBackupBytes = std::size_t{1} << 20;
// The spinners' range: -100 to 100 steps of 0.025 mm.
constexpr double kMarkStepMm = 0.025;
constexpr int kMarkMaxSteps = 100;

struct Context {
  const CommandLine& line;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  const Environment& env;
  bool& wrote;       // set before anything is written to the machine
  WireTrace* trace;  // --trace: told every write and reply line; null without
};

// Raises what a function of the tuning or number rules raises about a value given by the user as
// a usage error.
template <typename F>
auto UserValue(std::string_view what, F&& f) {
  try {
    return f();
  } catch (const ConversionError& error) {
    throw UsageError(std::string(what) + ": " + error.what());
  } catch (const FloatingPointError& error) {
    throw UsageError(std::string(what) + ": " + error.what());
  } catch (const CommandRangeError& error) {
    throw UsageError(error.what());
  }
}

// ---- list ----

int List(const Context& c) {
  const auto report = [&c](std::string_view message, std::string_view detail) {
    c.err << "kolt2ctl: " << message;
    if (!detail.empty()) c.err << ": " << TerminalText(detail);
    c.err << "\n";
  };
  const std::vector<ListedConnection> listed =
      ListConnections(c.env.session, !c.line.noProbe, report);
  if (c.line.json) {
    c.out << ListDocument(listed);
    return kExitSuccess;
  }
  for (const ListedConnection& l : listed) {
    c.out << TerminalText(l.connection) << '\t' << KindName(l.kind) << '\t'
          << (l.model ? TerminalText(*l.model) : std::string()) << '\n';
  }
  return kExitSuccess;
}

// ---- reading ----

// The session of the command's connection, traced when --trace asks for it.
SessionEnvironment SessionOf(const Context& c) {
  SessionEnvironment session = c.env.session;
  if (c.trace != nullptr) session.wireTrace = c.trace;
  return session;
}

// The cutter of the command's CONNECTION, opened and read as "Connect" does.
class Connected {
 public:
  explicit Connected(const Context& c) : context_(c), session_(SessionOf(c)) {
    session_.Open(ParseConnection(c.line.positional.at(0)));
    reading = session_.Read();
    shown = ShowValues(reading.status, reading.markOffsetsRead);
  }

  // Each raises MachineFailure, with the window's message, when a write did not go through.
  void WriteAll(TuningAction action, std::span<const std::string> commands) {
    context_.wrote = true;
    session_.WriteAll(action, commands);
  }
  void Send(TuningAction action, std::uint32_t code, const std::string& text) {
    context_.wrote = true;
    session_.Send(action, code, text);
  }
  bool ReadOnConnection(std::uint32_t code) const { return session_.ReadOnConnection(code); }
  Reading ReadAgain() { return session_.Read(); }

  Reading reading;
  ShownValues shown;

 private:
  const Context& context_;
  Session session_;
};

void PrintChanges(const Context& c, const std::vector<Change>& changes) {
  if (c.line.json) {
    c.out << ChangesDocument(changes);
  } else {
    WriteChangeLines(c.out, changes);
  }
}

int Status(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const Connected machine(c);
  if (c.line.json) {
    c.out << StatusDocument(machine.shown);
  } else {
    WriteStatusLines(c.out, machine.shown);
  }
  return kExitSuccess;
}

// ---- set ----

Change SettingChange(Setting setting, const ShownValues& shown, int newValue) {
  Change change;
  change.key = SettingName(setting);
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

int Set(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const std::vector<SettingValue> given =
      ParseSettingAssignments(std::span<const std::string>(c.line.positional).subspan(1));
  Connected machine(c);
  if (const auto refusal = SettingsRefusal(machine.ReadOnConnection(SettingsQuery),
                                           machine.ReadOnConnection(IdentityQuery)))
    throw MachineFailure(*refusal);
  const SettingsSelection selection = PlanSettings(machine.shown, given);
  machine.WriteAll(TuningAction::Settings, SettingsUpdateCommands(selection, machine.shown.model));
  std::vector<Change> changes;
  for (const SettingValue& v : given)
    changes.push_back(SettingChange(v.setting, machine.shown, ValueIn(selection, v.setting)));
  PrintChanges(c, changes);
  return kExitSuccess;
}

// ---- test square and calibration ----

int TestSquare(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair size = ParsePair("size", c.line.size.value_or("100,100"));
  if (!(size.x > 0 && size.y > 0)) throw UsageError("--size: both sizes must be above 0 mm");
  const std::string text =
      UserValue("--size", [&] { return TestSquareText(size.xText, size.yText); });
  Connected machine(c);
  if (size.x > machine.shown.paperLength || size.y > machine.shown.paperWidth)
    throw UsageError("--size: " + FormatNumber(size.x) + " x " + FormatNumber(size.y) +
                     " mm does not fit the cutter's paper area of " +
                     FormatNumber(machine.shown.paperLength) + " x " +
                     FormatNumber(machine.shown.paperWidth) + " mm");
  machine.Send(TuningAction::TestSquare, TestSquareCommand, text);
  c.out << "size: " << FormatNumber(size.x) << " x " << FormatNumber(size.y) << " mm\n";
  return kExitSuccess;
}

int Calibrate(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair test = ParsePair("size", c.line.size.value_or("100,100"));
  const NumberPair measured = ParsePair("measured", *c.line.measured);
  const ScaleSizes sizes{test.x, test.y, measured.x, measured.y};
  if (!UserValue("the sizes", [&] { return SizesWithinBand(sizes); }))
    throw UsageError(std::string(kCalibrationBandMessage));

  Connected machine(c);
  const double xScale = machine.reading.status.XScale;
  const double yScale = machine.reading.status.YScale;
  // Only factors read on this connection, and usable: a factor of 0 or below would write 0, or
  // flip the axis.
  if (const auto refusal = CalibrationRefusal(machine.ReadOnConnection(ScaleQuery), xScale, yScale))
    throw MachineFailure(*refusal);
  const std::string text =
      UserValue("the new scale factors", [&] { return CalibrationText(sizes, xScale, yScale); });
  machine.Send(TuningAction::Calibration, CalibrationCommand, text);

  std::vector<Change> changes;
  for (const auto& [key, old, ratio] :
       {std::tuple{"xScale", machine.shown.xScale, measured.x / test.x},
        std::tuple{"yScale", machine.shown.yScale, measured.y / test.y}}) {
    const double raw = std::string_view(key) == "xScale" ? xScale : yScale;
    const double written = std::trunc(ratio * raw);
    changes.push_back({key, FormatNumber(old), FormatNumber(written), Value(old), Value(written)});
  }
  PrintChanges(c, changes);
  return kExitSuccess;
}

// ---- mark offsets ----

// A step of the adjustment as typed: a whole number of 0.025 mm steps within the spinner's range.
void CheckAdjustment(std::string_view axis, double mm) {
  const double steps = mm / kMarkStepMm;
  if (std::fabs(steps - std::round(steps)) > 1e-6)
    throw UsageError("--adjust: " + std::string(axis) + " " + FormatNumber(mm) +
                     " mm is not a whole number of 0.025 mm steps");
  if (std::fabs(steps) > kMarkMaxSteps + 1e-6)
    throw UsageError("--adjust: " + std::string(axis) + " " + FormatNumber(mm) +
                     " mm is outside -2.5 to 2.5 mm");
}

int MarkOffset(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair adjust = ParsePair("adjust", *c.line.adjust);
  CheckAdjustment("DX", adjust.x);
  CheckAdjustment("DY", adjust.y);

  Connected machine(c);
  if (!machine.reading.markOffsetsRead)
    throw UsageError("the cutter's model '" + TerminalText(machine.shown.model) +
                     "' has no registration-mark sensor");
  // From the offsets read on this connection, in the texts the window's labels would show.
  const MachineStatus& read = machine.reading.status;
  if (const auto refusal =
          MarkOffsetRefusal({machine.ReadOnConnection(IdentityQuery), read.ModelName,
                             machine.ReadOnConnection(MarkOffsetQuery), true}))
    throw MachineFailure(*refusal);
  const MarkOffsetUpdate update = UserValue("--adjust", [&] {
    return PlanMarkOffsetUpdate(adjust.xText, adjust.yText, MarkOffsetText(read.MarkXOffset),
                                MarkOffsetText(read.MarkYOffset));
  });
  machine.WriteAll(TuningAction::MarkOffsets,
                   std::vector<std::string>{update.command, std::string(kClosingCommand)});

  const Reading back = machine.ReadAgain();
  const ShownValues now = ShowValues(back.status, back.markOffsetsRead);
  std::vector<Change> changes;
  for (const auto& [key, old, fresh] :
       {std::tuple{"markXOffset", machine.shown.markXOffset, now.markXOffset},
        std::tuple{"markYOffset", machine.shown.markYOffset, now.markYOffset}}) {
    const double o = old.value_or(0), n = fresh.value_or(0);
    changes.push_back({key, FormatNumber(o) + " mm", FormatNumber(n) + " mm", Value(o), Value(n)});
  }
  PrintChanges(c, changes);
  if (MarkOffsetText(back.status.MarkXOffset) != MarkOffsetText(update.markXOffset) ||
      MarkOffsetText(back.status.MarkYOffset) != MarkOffsetText(update.markYOffset))
    throw MachineFailure("The cutter did not take the new mark offsets: it reports " +
                         MarkOffsetText(back.status.MarkXOffset) + " and " +
                         MarkOffsetText(back.status.MarkYOffset) + " mm, not " +
                         MarkOffsetText(update.markXOffset) + " and " +
                         MarkOffsetText(update.markYOffset) + " mm.");
  return kExitSuccess;
}

// ---- backup ----

// A new FILE must be one we can write, before the cutter is read for it.
void CheckWritable(const std::string& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) throw UsageError(file + " is a directory");
  ctl_os::CheckCanWrite(file);
}

int Backup(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const std::string& file = c.line.positional.at(1);
  if (file != "-") CheckWritable(file);
  const Connected machine(c);
  const std::string text = BackupDocument(machine.shown, c.env.now(), c.line.positional.at(0));
  if (file == "-") {
    c.out << text;
  } else {
    // Written next to the file and moved into place, so that a backup that fails halfway leaves
    // an earlier one whole.
    ctl_os::WriteFileWhole(file, text);
  }
  return kExitSuccess;
}

// ---- restore ----

std::string ReadBackupText(const Context& c, const std::string& file) {
  const auto refuseLong = [](std::string text) {
    if (text.size() > kMaxBackupBytes) throw UsageError("not a backup: it is over 1 MiB long");
    return text;
  };
  if (file == "-") {
    std::string text;
    char buffer[4096];
    while (c.in.read(buffer, sizeof buffer) || c.in.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(c.in.gcount()));
      if (text.size() > kMaxBackupBytes) break;
    }
    return refuseLong(std::move(text));
  }
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) throw UsageError(file + " is a directory");
  return refuseLong(ctl_os::ReadFile(file, kMaxBackupBytes));
}

// Whether a reported force and a force to write make the same force code (the force is written
// as a code; on most models a code covers more than one gram). A reported force outside the
// model's range never matches.
bool SameForce(double reported, int grams, const ShownValues& shown) {
  if (!(reported >= kForceMinimum && reported < shown.forceMaximum + 1)) return false;
  return ForceCodeFor(static_cast<int>(reported), shown.model) == ForceCodeFor(grams, shown.model);
}

// What restore writes: the settings, the scale factors and the mark offsets, each only when one
// of its values differs from what the cutter holds.
struct RestorePlan {
  SettingsSelection settings;
  std::vector<Change> changes;
  bool writeSettings = false;
  bool writeScale = false;
  bool writeMarks = false;
  double xScale = 0, yScale = 0;  // as the backup holds them
  double markXUnits = 0, markYUnits = 0;
};

RestorePlan PlanRestore(const Context& c, const BackupValues& b, const ShownValues& shown) {
  RestorePlan plan;
  std::vector<SettingValue> settings;
  for (const SettingValue& v : b.settings) {
    if (v.setting == Setting::Media && !shown.mediaSelectable) {
      // The window keeps this model's media list disabled: what the cutter has stays.
      if (v.value != shown.media)
        c.err << "kolt2ctl: the backup's media " << ItemText(Setting::Media, v.value)
              << " is not restored: this model's media type cannot be chosen\n";
      continue;
    }
    try {
      CheckForModel(v, shown);
    } catch (const UsageError& error) {
      throw UsageError(std::string("the backup's ") + error.what());
    }
    settings.push_back(v);
  }
  plan.settings = PlanSettings(shown, settings);
  const SettingsSelection now = SelectionOf(shown);
  for (const Setting setting : kSettings) {
    const int value = ValueIn(plan.settings, setting);
    const bool same = setting == Setting::Force ? SameForce(shown.force, value, shown)
                                                : ValueIn(now, setting) == value;
    if (same) continue;
    plan.writeSettings = true;
    plan.changes.push_back(SettingChange(setting, shown, value));
  }

  plan.xScale = b.xScale;
  plan.yScale = b.yScale;
  for (const auto& [key, old, fresh] : {std::tuple{"xScale", shown.xScale, b.xScale},
                                        std::tuple{"yScale", shown.yScale, b.yScale}}) {
    if (old == fresh) continue;
    plan.writeScale = true;
    const double written = std::trunc(fresh);
    plan.changes.push_back(
        {key, FormatNumber(old), FormatNumber(written), Value(old), Value(written)});
  }

  if (shown.markXOffset && b.markXOffset) {
    plan.markXUnits = CheckedProduct(*b.markXOffset, 40);
    plan.markYUnits = CheckedProduct(*b.markYOffset, 40);
    for (const auto& [key, old, units] :
         {std::tuple{"markXOffset", *shown.markXOffset, plan.markXUnits},
          std::tuple{"markYOffset", *shown.markYOffset, plan.markYUnits}}) {
      const std::string fresh = MarkOffsetText(units);
      if (FormatNumber(old) == fresh) continue;
      plan.writeMarks = true;
      plan.changes.push_back(
          {key, FormatNumber(old) + " mm", fresh + " mm", Value(old), Value(ParseNumber(fresh))});
    }
  } else if (b.markXOffset) {
    c.err << "kolt2ctl: the backup's mark offsets are not restored: this model has no "
             "registration-mark sensor\n";
  }
  return plan;
}

// The values read back that differ from what was written, as "key reads X, not Y".
std::vector<std::string> Mismatches(const RestorePlan& plan, const ShownValues& back) {
  std::vector<std::string> wrong;
  const SettingsSelection now = SelectionOf(back);
  if (plan.writeSettings) {
    for (const Setting setting : kSettings) {
      const int value = ValueIn(plan.settings, setting);
      const bool same = setting == Setting::Force ? SameForce(back.force, value, back)
                                                  : ValueIn(now, setting) == value;
      if (!same)
        wrong.push_back(std::string(SettingName(setting)) + " reads " +
                        (setting == Setting::Force ? FormatNumber(back.force) + " g"
                                                   : ValueText(setting, ValueIn(now, setting))) +
                        ", not " + ValueText(setting, value));
    }
  }
  if (plan.writeScale) {
    for (const auto& [key, read, wanted] : {std::tuple{"xScale", back.xScale, plan.xScale},
                                            std::tuple{"yScale", back.yScale, plan.yScale}}) {
      if (read != std::trunc(wanted))
        wrong.push_back(std::string(key) + " reads " + FormatNumber(read) + ", not " +
                        FormatNumber(std::trunc(wanted)));
    }
  }
  if (plan.writeMarks && back.markXOffset && back.markYOffset) {
    for (const auto& [key, read, units] :
         {std::tuple{"markXOffset", *back.markXOffset, plan.markXUnits},
          std::tuple{"markYOffset", *back.markYOffset, plan.markYUnits}}) {
      if (FormatNumber(read) != MarkOffsetText(units))
        wrong.push_back(std::string(key) + " reads " + FormatNumber(read) + " mm, not " +
                        MarkOffsetText(units) + " mm");
    }
  }
  return wrong;
}

int Restore(const Context& c) {
  ParseConnection(c.line.positional.at(0));
  const std::string& file = c.line.positional.at(1);
  const std::string text = ReadBackupText(c, file);
  BackupValues backup;
  try {
    backup = ParseBackup(text);
  } catch (const UsageError& error) {
    throw UsageError((file == "-" ? std::string("standard input") : file) + ": " + error.what());
  }

  Connected machine(c);
  const RestorePlan plan = PlanRestore(c, backup, machine.shown);
  const bool otherModel = ValidUtf8(backup.model) != machine.shown.model;

  RestoreReport report;
  if (otherModel) report.otherModel = {machine.shown.model, ValidUtf8(backup.model)};
  report.changes = plan.changes;
  report.written = c.line.yes && !plan.changes.empty();
  if (!c.line.json) {
    if (otherModel)
      c.out << "model: the backup is of " << TerminalText(backup.model) << ", the cutter is "
            << TerminalText(machine.shown.model) << "\n";
    WriteChangeLines(c.out, plan.changes);
  }
  if (!report.written) {
    if (c.line.json) c.out << RestoreDocument(report);
    c.err << (plan.changes.empty()
                  ? "kolt2ctl: the cutter already holds the backup's values; nothing to write\n"
                  : "kolt2ctl: nothing was written; run again with --yes to write these changes\n");
    return kExitSuccess;
  }

  // Each part raises when its writes did not go through; the parts after it are then not
  // attempted, and nothing is read back.
  if (plan.writeSettings) {
    machine.WriteAll(TuningAction::Settings,
                     SettingsUpdateCommands(plan.settings, machine.shown.model));
  }
  if (plan.writeScale) {
    // The calibration command of a square measured exactly as drawn: the factors themselves.
    const ScaleSizes same{100, 100, 100, 100};
    machine.Send(TuningAction::Calibration, CalibrationCommand,
                 UserValue("the backup's scale factors",
                           [&] { return CalibrationText(same, plan.xScale, plan.yScale); }));
  }
  if (plan.writeMarks) {
    machine.WriteAll(TuningAction::MarkOffsets,
                     std::vector<std::string>{MarkOffsetCommand(plan.markXUnits, plan.markYUnits),
                                              std::string(kClosingCommand)});
  }

  const Reading back = machine.ReadAgain();
  const ShownValues now = ShowValues(back.status, back.markOffsetsRead);
  if (c.line.json) {
    report.readBack = now;
    c.out << RestoreDocument(report);
  } else {
    c.out << "read back:\n";
    WriteStatusLines(c.out, now);
  }
  const std::vector<std::string> wrong = Mismatches(plan, now);
  if (!wrong.empty()) {
    std::string message = "The cutter did not take every value:";
    for (const std::string& w : wrong) message += " " + w + ";";
    message.back() = '.';
    throw MachineFailure(message);
  }
  return kExitSuccess;
}

using CommandFunction = int (*)(const Context&);

CommandFunction CommandNamed(std::string_view name) {
  if (name == "status") return Status;
  if (name == "set") return Set;
  if (name == "test-square") return TestSquare;
  if (name == "calibrate") return Calibrate;
  if (name == "mark-offset") return MarkOffset;
  if (name == "backup") return Backup;
  if (name == "restore") return Restore;
  return nullptr;
}

bool Writes(std::string_view command) {
  return command == "set" || command == "test-square" || command == "calibrate" ||
         command == "mark-offset" || command == "restore";
}

void PrintLines(std::ostream& err, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) err << "kolt2ctl: " << line << "\n";
}

}  // namespace

int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
        const Environment& environment) {
  CommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const UsageError& error) {
    PrintLines(err, error.what());
    return kExitUsage;
  }
  if (line.version) {
    out << "kolt2ctl " << KOLT2_VERSION << "\n";
    return kExitSuccess;
  }
  if (line.help) {
    out << (line.command.empty() ? GeneralHelp() : CommandHelp(line.command));
    return kExitSuccess;
  }

  bool wrote = false;
  std::optional<StreamWireTrace> trace;
  if (line.trace) trace.emplace(err);
  const Context context{line, in, out, err, environment, wrote, trace ? &*trace : nullptr};
  int status = kExitSuccess;
  try {
    status = line.command == "list" ? List(context) : CommandNamed(line.command)(context);
    out.flush();
    return status;
  } catch (const UsageError& error) {
    out.flush();
    PrintLines(err, error.what());
    status = kExitUsage;
  } catch (const MachineFailure& error) {
    out.flush();
    // The exchange's messages may quote what the machine sent.
    PrintLines(err, TerminalText(error.what()));
    if (!error.Detail().empty()) PrintLines(err, TerminalText(error.Detail()));
    status = kExitMachineFailure;
  } catch (const std::exception& error) {
    // Nothing above should let anything else through; if it does, say so rather than abort.
    out.flush();
    PrintLines(err, TerminalText(error.what()));
    status = kExitMachineFailure;
  }
  if (Writes(line.command) && !wrote) err << "kolt2ctl: nothing was written\n";
  return status;
}

}  // namespace kolt2::ctl
