// The command line of kolt2ctl: `kolt2ctl COMMAND CONNECTION [ARGUMENTS] [OPTIONS]`, the table
// of its commands, and the help text of each command.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolt2::ctl {

struct CommandContext;  // commands.h

// One command: its name, its body, how it is written and its help. The table of them
// (command_line.cpp) is the one list of kolt2ctl's commands: reading a command line, the help
// texts and running a command all take it from there.
struct CommandForm {
  std::string_view name;
  int (*run)(const CommandContext&);  // the body (commands.h)
  bool writes;  // it writes to the cutter, and says so when it ends without having written
  std::string_view synopsis;
  std::size_t minArgs;  // how many positional arguments it takes
  std::size_t maxArgs;
  std::string_view options;   // the options it takes, each between blanks
  std::string_view required;  // the options it cannot do without, likewise
  std::string_view text;      // its help, after the synopsis
};

// The command of that name, or null.
const CommandForm* FindCommand(std::string_view name);

struct CommandLine {
  std::string command;  // "list", "status", ...; empty with --help or --version alone
  bool help = false;    // --help or -h (with a command: that command's help)
  bool version = false;
  std::vector<std::string> positional;  // CONNECTION, FILE, KEY=VALUE words, in order
  bool json = false;
  bool noProbe = false;
  bool yes = false;
  bool trace = false;                   // --trace: the wire trace on standard error
  std::optional<std::string> size;      // --size X,Y
  std::optional<std::string> measured;  // --measured X,Y
  std::optional<std::string> adjust;    // --adjust DX,DY
};

// Reads the arguments after the program name. Options may come anywhere after the command, as
// "--name VALUE" or "--name=VALUE"; "--" ends the options. Raises UsageError for an unknown
// command or option, an option the command does not take, a missing option value or required
// option, and a wrong number of arguments. "help COMMAND" is read as "COMMAND --help".
CommandLine ParseCommandLine(std::span<const std::string> args);

// The overview of all commands (kolt2ctl --help) and one command's help (COMMAND --help).
std::string GeneralHelp();
std::string CommandHelp(std::string_view command);

// Two numbers "X,Y" of an option, each read as the window reads a number. Raises UsageError
// naming the option.
struct NumberPair {
  std::string xText;
  std::string yText;
  double x = 0;
  double y = 0;
};
NumberPair ParsePair(std::string_view option, std::string_view text);

}  // namespace kolt2::ctl
