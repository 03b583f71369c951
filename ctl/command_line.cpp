/*
 * Turns the words after the program name into a checked CommandLine and builds the help texts,
 * driven by one constant table. ParseCommandLine looks up the first word with FindCommand, sorts
 * the remaining words into options and positional arguments under that entry's rules, and then
 * checks counts and required options. A bad line leaves through Refuse as a UsageError, so a
 * caller that gets a CommandLine back can rely on those checks. Option values stay as text here;
 * ParsePair turns them into numbers later, when a command body asks for them.
 */
#include "ctl/command_line.h"

#include <array>

#include "ctl/commands.h"
#include "ctl/errors.h"
#include "ctl/os/connection_forms.h"
#include "exchange/number_text.h"

namespace kolt2::ctl {

namespace {

// Stands for "no practical limit" in maxArgs. The connection counts too, so set accepts up to 999
// assignments after it.
constexpr std::size_t kAny = 1000;

// The size must match the number of entries: raising it without adding an entry would leave a form
// with an empty name and a null run. Option names in the two option strings need a blank on both
// sides, because they are searched with those blanks. A required option must stand in the options
// string as well, or the parser would refuse it before finding it missing.
constexpr std::array<CommandForm, 8> kCommands = {{
    {"list", RunList, false, "list [--json] [--no-probe]", 0, 0, " json no-probe ", "",
     "Prints the connections the window's list would offer, one a line: the CONNECTION to give\n"
     "the other commands, its kind (direct-usb, serial, vendor-usb) and, for a direct USB\n"
     "device, the model name it reported, separated by tabs.\n"
     "\n"
     "  --json       the same as a JSON array\n"
     "  --no-probe   list direct USB devices without sending them the identity query (and so\n"
     "               without their model names)\n"},
    {"status", RunStatus, false, "status CONNECTION [--json]", 1, 1, " json trace ", "",
     "Connects as the window does and prints every value it shows, one a line with its unit:\n"
     "paperLength, paperWidth, speed, force, offset, quality, smooth, unroll, media, xScale,\n"
     "yScale, markXOffset and markYOffset (models with the mark sensor), company, model,\n"
     "version, date, time.\n"
     "\n"
     "  --json   the same as a JSON object; a list value that matches no item is null\n"},
    {"set", RunSet, true, "set CONNECTION KEY=VALUE... [--json]", 2, kAny, " json trace ", "",
     "Reads the cutter, then writes the seven settings as \"Update\" does: the ones named, and\n"
     "every other one as just read. Prints each named setting, old -> new.\n"
     "\n"
     "  force=GRAMS             5 to 250 on low-force models, 5 to 400 on the others\n"
     "  offset=MM               0, 0.175, 0.25, 0.275, 0.3, 0.5, 0.75 or 1\n"
     "  weight=heavy|light      media weight; speed=NUMBER selects heavy from 1 to below 30\n"
     "  quality=fine|draft\n"
     "  smooth=enable|disable\n"
     "  unroll=enable|disable\n"
     "  media=single|roll       not on low-force models\n"
     "\n"
     "A setting the cutter reports with a value that matches no item of its list (or a force\n"
     "outside the model's range) cannot be written back unchanged: name it too.\n"
     "  --json   the changes as JSON\n"},
    {"test-square", RunTestSquare, true, "test-square CONNECTION [--size X,Y]", 1, 1,
     " size trace ", "",
     "Reads the cutter, then plots the test square of the \"Scaling Test\".\n"
     "\n"
     "  --size X,Y   its length and width in mm (default 100,100)\n"},
    {"calibrate", RunCalibrate, true, "calibrate CONNECTION --measured X,Y [--size X,Y] [--json]",
     1, 1, " measured size json trace ", " measured ",
     "The \"Calibrate\" of the window: each measured size must lie within 5 % of the test size;\n"
     "the new scale factors are computed from the ones read on this connection and written.\n"
     "\n"
     "  --measured X,Y   the length and width of the plotted square, in mm\n"
     "  --size X,Y       the test square's size, in mm (default 100,100)\n"
     "  --json           the changes as JSON\n"},
    {"mark-offset", RunMarkOffset, true, "mark-offset CONNECTION --adjust DX,DY [--json]", 1, 1,
     " adjust json trace ", " adjust ",
     "Adds DX and DY mm to the registration-mark sensor offsets read from the cutter, writes\n"
     "them as \"DOVOV Offset Update\" does and reads them back. Models with the sensor only.\n"
     "\n"
     "  --adjust DX,DY   steps of 0.025 mm, from -2.5 to 2.5 mm each\n"
     "  --json           the changes as JSON\n"},
    {"backup", RunBackup, false, "backup CONNECTION FILE", 2, 2, " trace ", "",
     "Reads the cutter and writes everything `status` reads to FILE as JSON, with the format\n"
     "version, the time and the connection. FILE - writes to standard output.\n"},
    {"restore", RunRestore, true, "restore CONNECTION FILE [--yes] [--json]", 2, 2,
     " yes json trace ", "",
     "Reads FILE (a backup; - reads standard input), reads the cutter and prints each value that\n"
     "would change, old -> new. Only with --yes does it write the settings, the scale factors\n"
     "and, on models with the mark sensor, the mark offsets that differ, each with the window's\n"
     "commands, then reads the cutter back and prints it. A backup of another model is named\n"
     "first.\n"
     "\n"
     "  --yes    write the changes\n"
     "  --json   the changes and the values read back as JSON\n"},
}};

bool Takes(const CommandForm& form, std::string_view option) {
  // The added blanks keep a part of a name from matching: "--me" searches for " me ", which does
  // not occur in " measured ".
  return form.options.find(" " + std::string(option) + " ") != std::string_view::npos;
}

// Ends in a throw, and [[noreturn]] lets callers use a pointer right after a null check that
// refuses. With an empty command the hint is "Try 'kolt2ctl --help'.", with "set" it is "Try
// 'kolt2ctl set --help'.".
[[noreturn]] void Refuse(const std::string& what, std::string_view command) {
  throw UsageError(what + "\nTry 'kolt2ctl " +
                   (command.empty() ? std::string("--help") : std::string(command) + " --help") +
                   "'.");
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it. An empty name matches no entry, which CommandHelp relies on.
const CommandForm* FindCommand(std::string_view name) {
  for (const CommandForm& form : kCommands)
    if (form.name == name) return &form;
  return nullptr;
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine line;
  if (args.empty()) Refuse("a command is missing", "");
  std::size_t i = 0;
  // The first word decides alone: the help and version forms return here, before a command's
  // options or argument counts are looked at.
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    line.help = true;
    return line;
  }
  if (first == "--version") {
    line.version = true;
    return line;
  }
  if (first == "help") {
    line.help = true;
    if (args.size() > 1) {
      // An unknown name is refused here, since CommandHelp would answer it with the general help
      // instead of an error.
      if (FindCommand(args[1]) == nullptr) Refuse("unknown command '" + args[1] + "'", "");
      line.command = args[1];
    }
    return line;
  }
  const CommandForm* form = FindCommand(first);
  if (form == nullptr) Refuse("unknown command '" + first + "'", "");
  line.command = first;

  bool optionsEnded = false;
  for (i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a positional argument because backup and restore use it for the standard
    // streams. After "--" a word that begins with a dash is positional too, which allows a file
    // named "-old.json".
    if (optionsEnded || !arg.starts_with("-") || arg == "-") {
      line.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Returns before the count and the required options are checked, so "calibrate --help" works
      // without a connection or --measured. An option refused earlier in the line still wins.
      line.help = true;
      return line;
    }
    std::string name = arg.starts_with("--") ? arg.substr(2) : arg;
    std::optional<std::string> value;
    // Splits at the first "=": "--size=80,60" gives the name "size" and the value "80,60".
    // "--size=" gives an empty value, which counts as given and fails later in ParsePair for want
    // of a comma.
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // A word with a single dash is refused whatever its name, as "-h" was handled above.
    if (!arg.starts_with("--") || !Takes(*form, name))
      Refuse(std::string(form->name) + " takes no option " + arg, form->name);
    // A new option without a value must be added both here and to the chain below, whose last case
    // is noProbe.
    const bool flag = name == "json" || name == "no-probe" || name == "yes" || name == "trace";
    if (flag) {
      if (value) Refuse("--" + name + " takes no value", form->name);
      (name == "json"    ? line.json
       : name == "yes"   ? line.yes
       : name == "trace" ? line.trace
                         : line.noProbe) = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) Refuse("--" + name + " needs a value", form->name);
      // Takes the next word unseen, even when it starts with a dash; "--adjust -0.5,0.25" depends
      // on that. The increment keeps the loop from reading the value again as an argument.
      value = args[++i];
    }
    // Names other than size and measured fall through to adjust, so a further option with a value
    // needs its own case. The reference makes the assignment below land in the CommandLine itself.
    std::optional<std::string>& slot = name == "size"       ? line.size
                                       : name == "measured" ? line.measured
                                                            : line.adjust;
    // A second value is refused rather than replacing the first; repeated flags are harmless and
    // pass.
    if (slot) Refuse("--" + name + " is given twice", form->name);
    slot = *value;
  }

  const std::size_t n = line.positional.size();
  if (n < form->minArgs || n > form->maxArgs) {
    // An unquoted "status ORV USB 1" arrives as three positional words where one is allowed, so
    // the usual usage line would not tell the user what went wrong.
    if (n >= 2 && line.positional[0] == "ORV" && line.positional[1].starts_with("USB"))
      Refuse("the vendor connection is one argument: quote it, as in 'ORV USB 1'", form->name);
    Refuse("usage: kolt2ctl " + std::string(form->synopsis), form->name);
  }
  // The command bodies dereference measured and adjust without testing them, so these two checks
  // must stay ahead of running a command.
  if (form->required.find(" measured ") != std::string_view::npos && !line.measured)
    Refuse("--measured X,Y is required", form->name);
  if (form->required.find(" adjust ") != std::string_view::npos && !line.adjust)
    Refuse("--adjust DX,DY is required", form->name);
  return line;
}

std::string GeneralHelp() {
  std::string text =
      "usage: kolt2ctl COMMAND [CONNECTION] [ARGUMENTS] [OPTIONS]\n"
      "\n"
      "Tunes a cutting plotter from the command line, as the KOLT2 window does.\n"
      "\n"
      "Commands:\n";
  // The synopses come from the table in its order, so a new entry shows up here without a change.
  for (const CommandForm& form : kCommands)
    text += "  kolt2ctl " + std::string(form.synopsis) + "\n";
  text += "\n";
  text += ctl_os::ConnectionFormsHelp();
  text +=
      "\n"
      "Exit status: 0 success, 1 the cutter or the connection failed, 2 a usage error (nothing is\n"
      "written then).\n"
      "\n"
      "Every command but list also takes --trace: it writes each command sent to the cutter and\n"
      "each reply line to standard error, with the time, as kolt2ctl(1) describes.\n"
      "\n"
      "  kolt2ctl COMMAND --help   help on one command\n"
      "  kolt2ctl --version        the version\n";
  return text;
}

std::string CommandHelp(std::string_view command) {
  const CommandForm* form = FindCommand(command);
  // Also the way to the general help when no command was named, since the empty name finds no
  // form.
  if (form == nullptr) return GeneralHelp();
  std::string text =
      "usage: kolt2ctl " + std::string(form->synopsis) + "\n\n" + std::string(form->text);
  // The trace text is added here for the commands that take the option, so the table's help texts
  // leave it out.
  if (Takes(*form, "trace"))
    text +=
        "\n"
        "  --trace  also write each command sent to the cutter and each reply line to standard\n"
        "           error, with the time and the connection\n";
  return text;
}

NumberPair ParsePair(std::string_view option, std::string_view text) {
  const std::size_t comma = text.find(',');
  // Exactly one comma must be present: "100" and "1,2,3" are both refused. A decimal comma
  // therefore cannot be used, as "1,5,2" has two.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
    throw UsageError("--" + std::string(option) + " takes two numbers X,Y, not '" +
                     std::string(text) + "'");
  // The typed texts are kept beside the numbers because some callers build the cutter's command
  // from the text.
  NumberPair pair{std::string(text.substr(0, comma)), std::string(text.substr(comma + 1))};
  try {
    pair.x = ParseNumber(pair.xText);
    pair.y = ParseNumber(pair.yText);
  } catch (const ConversionError& error) {
    throw UsageError("--" + std::string(option) + ": " + error.what());
  }
  return pair;
}

}  // namespace kolt2::ctl
