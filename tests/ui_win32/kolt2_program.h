// Where the tests find kolt2.exe: the program named by KOLT2_TEST_PROGRAM when it is set (the
// window a setup installed), otherwise the build's program, named relative to the test program's
// own folder (the build's paths are Linux paths, the program's are the system's).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace kolt2::test {

inline std::string Kolt2Program() {
  std::wstring given(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"KOLT2_TEST_PROGRAM", given.data(),
                                                 static_cast<DWORD>(given.size()));
  if (length > 0 && length < given.size()) {
    given.resize(length);
    const std::u8string text = std::filesystem::path(given).u8string();
    return std::string(text.begin(), text.end());
  }
  std::wstring path(32768, L'\0');
  const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(size);
  const std::filesystem::path program = std::filesystem::path(path).parent_path() / KOLT2_PROGRAM;
  const std::u8string text = program.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kolt2::test
