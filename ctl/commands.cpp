/*
 * Holds the bodies of the commands, which run on an already parsed command line. Those that talk
 * to a cutter follow one path: check what the user gave, open and read the machine through
 * Connected, plan from the values just read, write if the command does so, and print. Checks that
 * need no cutter come first, so a typing mistake costs no connection. Bad input is raised as
 * UsageError and a cutter that refuses or does not keep a value as MachineFailure. The context
 * passed in carries the arguments, the streams and the flag that records whether a write was
 * started.
 */
#include "ctl/commands.h"

#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "ctl/backup.h"
#include "ctl/errors.h"
#include "ctl/os/files.h"
#include "ctl/output.h"
#include "ctl/restore_plan.h"
#include "ctl/settings_plan.h"
#include "ctl/text.h"
#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "exchange/status_display.h"
#include "tuning/arithmetic.h"
#include "tuning/mark_offset.h"
#include "tuning/scaling.h"
#include "tuning/settings_update.h"
#include "tuning/write_checks.h"

namespace kolt2::ctl {

namespace {

// A backup is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxBackupBytes = std::size_t{1} << 20;
// The spinners' range: -100 to 100 steps of 0.025 mm.
constexpr double kMarkStepMm = 0.025;
constexpr int kMarkMaxSteps = 100;

// Raises what a function of the tuning or number rules raises about a value given by the user as
// a usage error.
template <typename F>
auto UserValue(std::string_view what, F&& f) {
  // Wrap just the calculation on user input in this, not a call to the cutter. Exceptions of other
  // types pass through unchanged, and a range error keeps its own message without the prefix.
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

// The session of the command's connection, traced when --trace asks for it.
SessionEnvironment SessionOf(const CommandContext& c) {
  // Works on a copy, so turning on the trace for one command leaves the environment's own session
  // settings as they were.
  SessionEnvironment session = c.env.session;
  if (c.trace != nullptr) session.wireTrace = c.trace;
  return session;
}

// The cutter of the command's CONNECTION, opened and read as "Connect" does.
class Connected {
 public:
  // Opening and reading both happen here, so a Connected object that exists has a reading. If
  // either raises, the command ends before it can write.
  explicit Connected(const CommandContext& c) : context_(c), session_(SessionOf(c)) {
    session_.Open(ParseConnection(c.line.positional.at(0)));
    reading = session_.Read();
    shown = ShowValues(reading.status, reading.markOffsetsRead);
  }

  // Each raises MachineFailure, with the window's message, when a write did not go through.
  void WriteAll(TuningAction action, std::span<const std::string> commands) {
    // Set before the write starts: a write that fails partway may already have changed the cutter,
    // so it must count as written.
    context_.wrote = true;
    session_.WriteAll(action, commands);
  }
  void Send(TuningAction action, std::uint32_t code, const std::string& text) {
    context_.wrote = true;
    session_.Send(action, code, text);
  }
  // Lets a command refuse to build a write on values that did not come from this connection.
  bool ReadOnConnection(std::uint32_t code) const { return session_.ReadOnConnection(code); }
  // Returns a fresh reading and leaves reading and shown alone, so they still hold the old values
  // when changes are reported after a write.
  Reading ReadAgain() { return session_.Read(); }

  // The values as read, used where a calculation needs the raw number; shown is derived from them
  // for display and comparison.
  Reading reading;
  ShownValues shown;

 private:
  const CommandContext& context_;
  Session session_;
};

void PrintChanges(const CommandContext& c, const std::vector<Change>& changes) {
  if (c.line.json) {
    c.out << ChangesDocument(changes);
  } else {
    WriteChangeLines(c.out, changes);
  }
}

// A step of the adjustment as typed: a whole number of 0.025 mm steps within the spinner's range.
void CheckAdjustment(std::string_view axis, double mm) {
  // Decimal steps are not exact in binary, hence the small tolerance. 0.075 mm gives about 3 steps
  // and passes; 0.03 mm gives 1.2 and is refused.
  const double steps = mm / kMarkStepMm;
  if (std::fabs(steps - std::round(steps)) > 1e-6)
    throw UsageError("--adjust: " + std::string(axis) + " " + FormatNumber(mm) +
                     " mm is not a whole number of 0.025 mm steps");
  // 2.5 mm is 100 steps and still allowed; 2.525 mm is 101 and is not. The tolerance keeps
  // rounding from refusing the limit itself.
  if (std::fabs(steps) > kMarkMaxSteps + 1e-6)
    throw UsageError("--adjust: " + std::string(axis) + " " + FormatNumber(mm) +
                     " mm is outside -2.5 to 2.5 mm");
}

// A new FILE must be one we can write, before the cutter is read for it.
void CheckWritable(const std::string& file) {
  if (ctl_os::IsDirectory(file)) throw UsageError(file + " is a directory");
  ctl_os::CheckCanWrite(file);
}

// The text of FILE, or of standard input for "-"; refused when it is too long to be a backup.
std::string ReadBackupText(const CommandContext& c, const std::string& file) {
  const auto refuseLong = [](std::string text) {
    // Exactly 1048576 bytes still pass; one more is refused.
    if (text.size() > kMaxBackupBytes) throw UsageError("not a backup: it is over 1 MiB long");
    return text;
  };
  if (file == "-") {
    std::string text;
    char buffer[4096];
    // The last block usually comes up short and makes read fail, so gcount decides whether there
    // is still something to keep. Input of 5000 bytes arrives as 4096, then 904 with a failed
    // read, then 0, which ends the loop.
    while (c.in.read(buffer, sizeof buffer) || c.in.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(c.in.gcount()));
      // Stops an endless input soon after the limit; the text is then too long and refuseLong
      // raises.
      if (text.size() > kMaxBackupBytes) break;
    }
    return refuseLong(std::move(text));
  }
  if (ctl_os::IsDirectory(file)) throw UsageError(file + " is a directory");
  return refuseLong(ctl_os::ReadFile(file, kMaxBackupBytes));
}

}  // namespace

// ---- list and status ----

int RunList(const CommandContext& c) {
  // Problems met while listing go to standard error, so the list on standard output stays usable
  // by scripts. They do not change the exit status.
  const auto report = [&c](std::string_view message, std::string_view detail) {
    c.err << "kolt2ctl: " << message;
    if (!detail.empty()) c.err << ": " << MessageText(detail);
    c.err << "\n";
  };
  const std::vector<ListedConnection> listed =
      ListConnections(c.env.session, !c.line.noProbe, report);
  if (c.line.json) {
    c.out << ListDocument(listed);
    return kExitSuccess;
  }
  // The second tab is written even without a model, so a line keeps its three fields.
  for (const ListedConnection& l : listed) {
    c.out << MessageText(l.connection) << '\t' << KindName(l.kind) << '\t'
          << (l.model ? TerminalText(*l.model) : std::string()) << '\n';
  }
  return kExitSuccess;
}

int RunStatus(const CommandContext& c) {
  // The result is dropped: the call is there for the error a malformed CONNECTION raises before
  // anything else is tried. Connected parses the text again for its own use.
  ParseConnection(c.line.positional.at(0));
  // Being const, the object cannot be used to write, as its write methods are not const.
  const Connected machine(c);
  if (c.line.json) {
    c.out << StatusDocument(machine.shown);
  } else {
    WriteStatusLines(c.out, machine.shown);
  }
  return kExitSuccess;
}

// ---- set ----

int RunSet(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  // Skips the connection, the first positional word. The parser demands at least two words, so one
  // assignment or more remains.
  const std::vector<SettingValue> given =
      ParseSettingAssignments(std::span<const std::string>(c.line.positional).subspan(1));
  Connected machine(c);
  // The settings not named are written back as read, so both the settings and the identity must
  // have been read on this connection before a plan can be trusted.
  if (const auto refusal = SettingsRefusal(machine.ReadOnConnection(SettingsQuery),
                                           machine.ReadOnConnection(IdentityQuery)))
    throw MachineFailure(refusal->English());
  const SettingsSelection selection = PlanSettings(machine.shown, given);
  machine.WriteAll(TuningAction::Settings, SettingsUpdateCommands(selection, machine.shown.model));
  std::vector<Change> changes;
  // Lists the named settings only, from the value shown before the write to the one in the
  // selection. It runs after WriteAll, so a failed write prints no change.
  for (const SettingValue& v : given)
    changes.push_back(SettingChange(v.setting, machine.shown, ValueIn(selection, v.setting)));
  PrintChanges(c, changes);
  return kExitSuccess;
}

// ---- test square and calibration ----

int RunTestSquare(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair size = ParsePair("size", c.line.size.value_or("100,100"));
  // Written as a negated test so that a size that is not a number is refused along with zero and
  // negative ones.
  if (!(size.x > 0 && size.y > 0)) throw UsageError("--size: both sizes must be above 0 mm");
  const std::string text =
      UserValue("--size", [&] { return TestSquareText(size.xText, size.yText); });
  Connected machine(c);
  // The paper area is known only after the read, so this check cannot join the earlier ones. A
  // size equal to the area fits. X is held against the length and Y against the width, with no
  // turning: 300,200 is refused on an area of 200 x 300.
  if (size.x > machine.shown.paperLength || size.y > machine.shown.paperWidth)
    throw UsageError("--size: " + FormatNumber(size.x) + " x " + FormatNumber(size.y) +
                     " mm does not fit the cutter's paper area of " +
                     FormatNumber(machine.shown.paperLength) + " x " +
                     FormatNumber(machine.shown.paperWidth) + " mm");
  machine.Send(TuningAction::TestSquare, TestSquareCommand, text);
  c.out << "size: " << FormatNumber(size.x) << " x " << FormatNumber(size.y) << " mm\n";
  return kExitSuccess;
}

// The new factor is the one read from the cutter times measured size over test size. Sizes are
// checked before connecting, the factors after.
int RunCalibrate(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair test = ParsePair("size", c.line.size.value_or("100,100"));
  // Dereferenced without a test because the parser has already insisted on --measured.
  const NumberPair measured = ParsePair("measured", *c.line.measured);
  const ScaleSizes sizes{test.x, test.y, measured.x, measured.y};
  if (!UserValue("the sizes", [&] { return SizesWithinBand(sizes); }))
    throw UsageError(std::string(kCalibrationBandMessage));

  Connected machine(c);
  // The raw factors, not the shown ones, go into the calculation, so rounding for display cannot
  // creep into what is written.
  const double xScale = machine.reading.status.XScale;
  const double yScale = machine.reading.status.YScale;
  // Only factors read on this connection, and usable: a factor of 0 or below would write 0, or
  // flip the axis.
  if (const auto refusal = CalibrationRefusal(machine.ReadOnConnection(ScaleQuery), xScale, yScale))
    throw MachineFailure(refusal->English());
  const std::string text =
      UserValue("the new scale factors", [&] { return CalibrationText(sizes, xScale, yScale); });
  machine.Send(TuningAction::Calibration, CalibrationCommand, text);

  std::vector<Change> changes;
  for (const auto& [key, old, ratio] :
       {std::tuple{"xScale", machine.shown.xScale, measured.x / test.x},
        std::tuple{"yScale", machine.shown.yScale, measured.y / test.y}}) {
    const double raw = std::string_view(key) == "xScale" ? xScale : yScale;
    // Repeats the arithmetic for the report, dropping the fraction because the command carries
    // whole numbers. With a test size of 100, a measured 101 and a factor of 1234, the product is
    // 1246.34 and the report says 1246.
    const double written = std::trunc(ratio * raw);
    changes.push_back({key, FormatNumber(old), FormatNumber(written), Value(old), Value(written)});
  }
  PrintChanges(c, changes);
  return kExitSuccess;
}

// ---- mark offsets ----

int RunMarkOffset(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  const NumberPair adjust = ParsePair("adjust", *c.line.adjust);
  // Both values are checked before the connection is opened, and the axis name tells the user
  // which half of the pair is wrong.
  CheckAdjustment("DX", adjust.x);
  CheckAdjustment("DY", adjust.y);

  Connected machine(c);
  // Whether the offsets were read stands for whether the model has the sensor, so this must come
  // before the offsets are used.
  if (!machine.reading.markOffsetsRead)
    throw UsageError("the cutter's model '" + TerminalText(machine.shown.model) +
                     "' has no registration-mark sensor");
  // From the offsets read on this connection, in the texts the window's labels would show.
  const MachineStatus& read = machine.reading.status;
  if (const auto refusal =
          MarkOffsetRefusal({machine.ReadOnConnection(IdentityQuery), read.ModelName,
                             machine.ReadOnConnection(MarkOffsetQuery), true}))
    throw MachineFailure(refusal->English());
  // The sum starts from the label texts rather than the raw offsets, so the result is what a user
  // of the window would get from the same adjustment.
  const MarkOffsetUpdate update = UserValue("--adjust", [&] {
    return PlanMarkOffsetUpdate(adjust.xText, adjust.yText, MarkOffsetText(read.MarkXOffset),
                                MarkOffsetText(read.MarkYOffset));
  });
  // The closing command belongs to the write and must follow the offsets; RunRestore sends the
  // same pair.
  machine.WriteAll(TuningAction::MarkOffsets,
                   std::vector<std::string>{update.command, std::string(kClosingCommand)});

  const Reading back = machine.ReadAgain();
  const ShownValues now = ShowValues(back.status, back.markOffsetsRead);
  std::vector<Change> changes;
  for (const auto& [key, old, fresh] :
       {std::tuple{"markXOffset", machine.shown.markXOffset, now.markXOffset},
        std::tuple{"markYOffset", machine.shown.markYOffset, now.markYOffset}}) {
    // The new value comes from the second reading, not from the plan, so the report tells what the
    // cutter now holds. An offset missing from a reading is printed as 0.
    const double o = old.value_or(0), n = fresh.value_or(0);
    changes.push_back({key, FormatNumber(o) + " mm", FormatNumber(n) + " mm", Value(o), Value(n)});
  }
  PrintChanges(c, changes);
  // Compared as texts, so a difference too small to show in the label does not count as a failure.
  // The changes are already printed by then, and the user sees them even when this raises.
  if (MarkOffsetText(back.status.MarkXOffset) != MarkOffsetText(update.markXOffset) ||
      MarkOffsetText(back.status.MarkYOffset) != MarkOffsetText(update.markYOffset))
    throw MachineFailure("The cutter did not take the new mark offsets: it reports " +
                         MarkOffsetText(back.status.MarkXOffset) + " and " +
                         MarkOffsetText(back.status.MarkYOffset) + " mm, not " +
                         MarkOffsetText(update.markXOffset) + " and " +
                         MarkOffsetText(update.markYOffset) + " mm.");
  return kExitSuccess;
}

// ---- backup and restore ----

int RunBackup(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  const std::string& file = c.line.positional.at(1);
  // Done before connecting, so an unusable path is reported without waiting for the cutter.
  if (file != "-") CheckWritable(file);
  const Connected machine(c);
  // The time is taken after the reading is complete, and the connection is stored as the user
  // typed it.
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

int RunRestore(const CommandContext& c) {
  ParseConnection(c.line.positional.at(0));
  const std::string& file = c.line.positional.at(1);
  // The file is read and parsed in full before the cutter is opened, so a damaged backup never
  // leads to a connection.
  const std::string text = ReadBackupText(c, file);
  BackupValues backup;
  try {
    backup = ParseBackup(text);
  } catch (const UsageError& error) {
    // Puts the source in front of the parser's message, which names the key but not the file.
    throw UsageError((file == "-" ? std::string("standard input") : file) + ": " + error.what());
  }

  Connected machine(c);
  // Remarks made while planning go to standard error, which keeps the JSON on standard output
  // whole.
  const RestorePlan plan = PlanRestore(backup, machine.shown, [&c](const std::string& line) {
    c.err << "kolt2ctl: " << line << "\n";
  });
  // A different model is reported here but does not by itself stop the restore.
  const bool otherModel = ValidUtf8(backup.model) != machine.shown.model;

  RestoreReport report;
  if (otherModel) report.otherModel = {machine.shown.model, ValidUtf8(backup.model)};
  report.changes = plan.changes;
  // True before a write has happened, yet never printed too early: on the writing path the JSON
  // goes out after the writes and the second reading, so a write that raises leaves no document
  // claiming success.
  report.written = c.line.yes && !plan.changes.empty();
  if (!c.line.json) {
    if (otherModel)
      c.out << "model: the backup is of " << TerminalText(backup.model) << ", the cutter is "
            << TerminalText(machine.shown.model) << "\n";
    WriteChangeLines(c.out, plan.changes);
  }
  // Covers both the run without --yes and a cutter that already matches. Either way the command
  // succeeds, and the note on standard error tells the two apart.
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
    // The connected machine's model picks the form of the commands, not the model named in the
    // backup.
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
    // The plan already holds the offsets to write, so nothing is added to the current ones as
    // RunMarkOffset does.
    machine.WriteAll(TuningAction::MarkOffsets,
                     std::vector<std::string>{MarkOffsetCommand(plan.markXUnits, plan.markYUnits),
                                              std::string(kClosingCommand)});
  }

  // The check below needs what the cutter really holds after the writes, so it is read again in
  // full.
  const Reading back = machine.ReadAgain();
  const ShownValues now = ShowValues(back.status, back.markOffsetsRead);
  if (c.line.json) {
    report.readBack = now;
    c.out << RestoreDocument(report);
  } else {
    c.out << "read back:\n";
    WriteStatusLines(c.out, now);
  }
  // Runs after the values read back are printed, so a failure still leaves the user with the
  // cutter's present state.
  const std::vector<std::string> wrong = Mismatches(plan, now);
  if (!wrong.empty()) {
    std::string message = "The cutter did not take every value:";
    for (const std::string& w : wrong) message += " " + w + ";";
    // Turns the last semicolon into a full stop: entries A and B end the message as " A; B.". The
    // list is not empty here, so there is such a semicolon.
    message.back() = '.';
    throw MachineFailure(message);
  }
  return kExitSuccess;
}

}  // namespace kolt2::ctl
