// kolt2ctl as a function: arguments in; standard output, standard error and the exit status out.
// The program's main() calls it with the real devices; tests call it with theirs.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "ctl/session.h"

namespace kolt2::ctl {

struct Environment {
  SessionEnvironment session;
  // The time a backup records.
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// Runs one command line (the arguments after the program name) and returns the exit status:
// 0 success, 1 the machine or the connection failed, 2 a usage error. Reads standard input only
// for `restore CONNECTION -`.
int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
        const Environment& environment);

}  // namespace kolt2::ctl
