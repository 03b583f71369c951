// The Windows back-end of the user's languages: LANGUAGE when it is set, as on Linux (for a user
// who wants another language than the system's, and for tests); otherwise the user's preferred
// display languages, which Windows 7 already has (GetUserPreferredUILanguages, Windows Vista).
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "window/os/user_languages.h"
#include "window/translation.h"

namespace kolt2::window_os {

namespace {

// Longer values are no language list.
constexpr DWORD kLongestValue = 1024;

// One variable of the process's environment, read through the system rather than the C runtime's
// copy; null when it is not set. The text lives until the next call on this thread.
const char* Variable(const char* name) {
  thread_local std::string value;
  value.assign(kLongestValue, '\0');
  const DWORD length = ::GetEnvironmentVariableA(name, value.data(), kLongestValue);
  if (length == 0 || length >= kLongestValue) return nullptr;
  value.resize(length);
  return value.c_str();
}

std::string Narrow(const wchar_t* text) {
  // Language names are ASCII ("de-DE", "pt-BR", "zh-Hans-CN").
  std::string out;
  for (; *text != L'\0'; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace

std::vector<std::string> UserLanguages() {
  // Only LANGUAGE: Windows itself sets none of the locale variables of a Linux session.
  std::vector<std::string> preferred =
      window::PreferencesFromEnvironment([](const char* name) -> const char* {
        return std::string_view(name) == "LANGUAGE" ? Variable(name) : nullptr;
      });
  if (!preferred.empty()) return preferred;
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return {};
  // A list of names, each ended by a zero, the list by a second one.
  std::wstring names(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {};
  const wchar_t* const end = names.c_str() + names.size();
  for (const wchar_t* name = names.c_str(); name < end && *name != L'\0';
       name += std::wcslen(name) + 1)
    preferred.push_back(Narrow(name));
  return preferred;
}

}  // namespace kolt2::window_os
