// kolt2ctl's frame: reads the command line, runs the command's body from the command table, and
// turns what it raises into messages on standard error and the exit status.
#include "ctl/kolt2ctl.h"

#include <optional>
#include <sstream>
#include <string>

#include "ctl/command_line.h"
#include "ctl/commands.h"
#include "ctl/errors.h"
#include "ctl/text.h"
#include "exchange/wire_trace_stream.h"

#ifndef KOLT2_VERSION
#define KOLT2_VERSION "unknown"
#endif

namespace kolt2::ctl {

namespace {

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

  const CommandForm& command = *FindCommand(line.command);
  bool wrote = false;
  std::optional<StreamWireTrace> trace;
  if (line.trace) trace.emplace(err);
  const CommandContext context{line, in, out, err, environment, wrote, trace ? &*trace : nullptr};
  int status = kExitSuccess;
  try {
    status = command.run(context);
    out.flush();
    return status;
  } catch (const UsageError& error) {
    out.flush();
    PrintLines(err, error.what());
    status = kExitUsage;
  } catch (const MachineFailure& error) {
    out.flush();
    // The exchange's messages may quote what the machine sent.
    PrintLines(err, MessageText(error.what()));
    if (!error.Detail().empty()) PrintLines(err, MessageText(error.Detail()));
    status = kExitMachineFailure;
  } catch (const std::exception& error) {
    // Nothing above should let anything else through; if it does, say so rather than abort.
    out.flush();
    PrintLines(err, MessageText(error.what()));
    status = kExitMachineFailure;
  }
  if (command.writes && !wrote) err << "kolt2ctl: nothing was written\n";
  return status;
}

}  // namespace kolt2::ctl
