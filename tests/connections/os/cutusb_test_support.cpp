/*
 * Supports tests that load a library configured through environment variables. Constructing the
 * environment object points the log variable at a file in its own temporary folder, and later
 * settings add to the same list of names. The destructor walks that list, so the variables last
 * only as long as the object.
 */
#include "tests/connections/os/cutusb_test_support.h"

#include <windows.h>

#include <fstream>

namespace kolt2::test {

std::filesystem::path ProgramFolder() {
  std::vector<char> path(32768);
  const DWORD size = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::filesystem::path(std::string(path.data(), size)).parent_path();
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    // A program's text output on Windows ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

StandinEnvironment::StandinEnvironment() {
  Set("LOG", (Folder() / "calls.log").string());
}

StandinEnvironment::~StandinEnvironment() {
  // A null value deletes the variable, so a value it had before the object existed is not
  // restored.
  for (const std::string& name : names_) ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

void StandinEnvironment::Set(const std::string& name, const std::string& value) {
  const std::string full = "KOLT2_CUTUSB_" + name;
  ::SetEnvironmentVariableA(full.c_str(), value.c_str());
  names_.push_back(full);
}

}  // namespace kolt2::test
