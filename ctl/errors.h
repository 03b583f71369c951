// The two ways a kolt2ctl command fails, and the exit status each one ends the program with.
#pragma once

#include <stdexcept>
#include <string>

namespace kolt2::ctl {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitMachineFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line, a file or a value that is refused before anything is written to the machine:
// a bad argument, an unreadable or malformed file, a value outside what the machine's lists and
// ranges allow. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection could not be opened, or the machine did not give what was asked of it. The
// message is the one the window shows; detail, when not empty, is a second line that names the
// device and what lets the user in. Exit status 1.
class MachineFailure : public std::runtime_error {
 public:
  explicit MachineFailure(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

}  // namespace kolt2::ctl
