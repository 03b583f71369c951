/*
 * Converts text between UTF-8 and UTF-16 with the Win32 functions and turns system error codes
 * into readable UTF-8. Both converters call the API twice, first without a buffer to learn the
 * length, then to fill a buffer of that size. SystemReason fetches UTF-16, trims its end and
 * finishes through ToUtf8.
 */
#include "ctl/os/wide_text_win32.h"

#include <windows.h>

#include <climits>

namespace kolt2::ctl_os {

bool ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  // The API takes a zero length for an error, so empty text succeeds here, with wide already
  // cleared.
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  const int count =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count <= 0) return false;
  wide.resize(static_cast<std::size_t>(count));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                               count) == count;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(wide.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string text(static_cast<std::size_t>(count), '\0');
  const int written =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), count, nullptr, nullptr);
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

std::string SystemReason(std::uint32_t code) {
  wchar_t buffer[512];
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed. On
  // failure length is 0, which leads to the "error N" text below.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.remove_suffix(1);
  if (text.empty()) return "error " + std::to_string(code);
  return ToUtf8(text);
}

}  // namespace kolt2::ctl_os
