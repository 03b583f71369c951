// What the Windows tests of the maker's USB library share: the stand-in CUTUSB.DLL's settings in
// the environment, its log, and the folder of the test program, beside which the build puts the
// stand-in (CUTUSB.DLL), its __cdecl twin (CUTUSB_CDECL.DLL), a variant that lacks the poll
// function (CUTUSB_NO_POLL.DLL) and the probe program (cutusb_probe.exe).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kolt2::test {

// The folder of the running test program, as the system names it.
std::filesystem::path ProgramFolder();

// The lines of a text file, without their "\r\n" or "\n"; none when it cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// The stand-in's settings (see sim/os/cutusb_standin/standin.cpp) in this process's environment
// while the object lives, where the stand-in reads them when it is loaded, here or in a program
// started meanwhile. Its log goes to a file in a folder of the object's own.
class StandinEnvironment {
 public:
  StandinEnvironment();
  ~StandinEnvironment();
  StandinEnvironment(const StandinEnvironment&) = delete;
  StandinEnvironment& operator=(const StandinEnvironment&) = delete;

  // name without its KOLT2_CUTUSB_ prefix, e.g. Set("DEVICES", "1,3").
  void Set(const std::string& name, const std::string& value);

  const std::filesystem::path& Folder() const { return dir_.Path(); }
  // Every line the stand-in logged so far: "loaded <path>", "open 0 = 1", "command \x1B.R4:".
  std::vector<std::string> Log() const { return ReadLines(Folder() / "calls.log"); }

 private:
  TempDir dir_;
  std::vector<std::string> names_;
};

}  // namespace kolt2::test
