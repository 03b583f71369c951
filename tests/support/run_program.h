// Runs a program as a user runs it from a shell, for the tests that check a whole program: its
// arguments, its standard input and changes to the environment go in; both outputs and the exit
// status come out.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace kolt2::test {

struct Outcome {
  int status = -1;  // the exit status; 128 + the signal for a program a signal ended
  std::string out;
  std::string err;
};

// The exit status and both outputs, with control bytes escaped, for a test's failure message.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// args[0] is the program's path. Each entry of `environment` is "NAME=VALUE", set for the
// program, or "NAME", left out of its environment; the rest of the test's environment is passed
// on. A program still running after `limit` is killed (the outcome then ends with a signal's
// status). Throws std::runtime_error when the program cannot be started.
Outcome RunProgram(std::vector<std::string> args, const std::string& input = "",
                   const std::vector<std::string>& environment = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kolt2::test
