// Runs a program as a user runs it from a shell, for the tests that check a whole program: its
// arguments, its standard input and changes to the environment go in; both outputs and the exit
// status come out. Linux back-end: os/run_program_posix.cpp; Windows: os/run_program_win32.cpp.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace kolt2::test {

struct Outcome {
  // The exit status; 128 + the signal for a program a signal ended (on Windows 137, as for
  // SIGKILL, for a program killed at the limit).
  int status = -1;
  std::string out;
  std::string err;
};

// The exit status and both outputs, with control bytes escaped, for a test's failure message.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// args[0] is the program's path (on Windows one the system takes, in UTF-8; the arguments are
// quoted as the C runtime splits them again). Each entry of `environment` is "NAME=VALUE", set for
// the program, or "NAME", left out of its environment; the rest of the test's environment is passed
// on. A program still running after `limit` is killed (the outcome then ends with a signal's
// status). Throws std::runtime_error when the program cannot be started.
Outcome RunProgram(std::vector<std::string> args, const std::string& input = "",
                   const std::vector<std::string>& environment = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kolt2::test
