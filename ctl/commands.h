// The bodies of kolt2ctl's commands, one for each entry of the command table (command_line.cpp),
// and what each one is given. Every command that talks to the cutter checks everything it was
// given before it connects, reads the cutter as "Connect" does, checks what it will write against
// what it read, and only then writes.
//
// A body returns the exit status, or raises UsageError or MachineFailure (errors.h); the caller
// prints those and says when a command that writes wrote nothing.
#pragma once

#include <iosfwd>

#include "ctl/command_line.h"
#include "ctl/kolt2ctl.h"
#include "exchange/wire_trace.h"

namespace kolt2::ctl {

struct CommandContext {
  const CommandLine& line;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  const Environment& env;
  bool& wrote;       // set before anything is written to the machine
  WireTrace* trace;  // --trace: told every write and reply line; null without
};

int RunList(const CommandContext& c);
int RunStatus(const CommandContext& c);
int RunSet(const CommandContext& c);
int RunTestSquare(const CommandContext& c);
int RunCalibrate(const CommandContext& c);
int RunMarkOffset(const CommandContext& c);
int RunBackup(const CommandContext& c);
int RunRestore(const CommandContext& c);

}  // namespace kolt2::ctl
