// The Windows back-end of ctl/os/files.h, on the W functions (paths in UTF-16, from the UTF-8 the
// tool works in): a file created and deleted again for the check; CreateFileW, WriteFile,
// FlushFileBuffers and MoveFileExW for the whole write; FormatMessageW's text for the reason.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "ctl/errors.h"
#include "ctl/os/files.h"
#include "ctl/os/wide_text_win32.h"

namespace kolt2::ctl_os {

namespace {

[[noreturn]] void Fail(std::string_view verb, const std::string& file, DWORD error) {
  throw ctl::UsageError("cannot " + std::string(verb) + " " + file + ": " + SystemReason(error));
}

std::wstring Wide(std::string_view verb, const std::string& file) {
  std::wstring wide;
  if (!ToWide(file, wide)) Fail(verb, file, ERROR_NO_UNICODE_TRANSLATION);
  return wide;
}

// Closes a handle when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // True when the handle closed without error.
  bool Close() {
    if (!Valid()) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// The folder a file goes into, with its separator ("backups\"), or nothing for a bare name.
std::wstring FolderOf(const std::wstring& file) {
  const std::size_t at = file.find_last_of(L"\\/:");
  return at == std::wstring::npos ? std::wstring() : file.substr(0, at + 1);
}

// A name no other file of this process or another has, to be made with CREATE_NEW: the process
// id, a count and the clock, in hexadecimal.
std::wstring Hex(unsigned long long value) {
  std::wstring text;
  do {
    text.insert(text.begin(), L"0123456789abcdef"[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

std::wstring UniqueSuffix() {
  static std::atomic<unsigned> count{0};
  return L"." + Hex(::GetCurrentProcessId()) + L"-" + Hex(count.fetch_add(1)) + L"-" +
         Hex(::GetTickCount64()) + L".tmp";
}

// ERROR_SUCCESS once every byte is written, otherwise the error that stopped the writing.
DWORD WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;  // a file takes at least one byte, or says why not
    text.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// A new file of a name of its own beside `place` (a path whose folder is meant), opened for
// writing; `made` gets its name. An invalid handle when none could be made (GetLastError says
// why).
HANDLE CreateBeside(const std::wstring& place, std::wstring& made, DWORD flags) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    made = place + UniqueSuffix();
    const HANDLE file = ::CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool IsDirectory(const std::string& file) {
  std::wstring wide;
  if (!ToWide(file, wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void CheckCanWrite(const std::string& file) {
  // Windows says whether a folder takes a new file only by making one: a file is made there and
  // goes again when its handle closes.
  const std::wstring folder = FolderOf(Wide("write", file));
  std::wstring probe;
  Handle made(CreateBeside(folder + L"kolt2ctl-check", probe, FILE_FLAG_DELETE_ON_CLOSE));
  if (!made.Valid()) Fail("write", file, ::GetLastError());
}

void WriteFileWhole(const std::string& file, std::string_view text) {
  const std::wstring target = Wide("write", file);
  std::wstring temp;
  Handle out(CreateBeside(target, temp, 0));
  if (!out.Valid()) Fail("write", file, ::GetLastError());
  DWORD error = WriteAll(out.Get(), text);
  if (error == ERROR_SUCCESS && !::FlushFileBuffers(out.Get())) error = ::GetLastError();
  if (!out.Close() && error == ERROR_SUCCESS) error = ::GetLastError();
  // MoveFileExW replaces the file in one step: a reader sees the old backup or the new one.
  if (error == ERROR_SUCCESS && !::MoveFileExW(temp.c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = ::GetLastError();
  if (error != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    Fail("write", file, error);
  }
}

std::string ReadFile(const std::string& file, std::size_t limit) {
  const std::wstring wide = Wide("read", file);
  const Handle in(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) Fail("read", file, ::GetLastError());
  std::string text;
  char buffer[4096];
  while (text.size() <= limit) {
    DWORD n = 0;
    if (!::ReadFile(in.Get(), buffer, sizeof buffer, &n, nullptr))
      Fail("read", file, ::GetLastError());
    if (n == 0) break;
    text.append(buffer, n);
  }
  return text;
}

}  // namespace kolt2::ctl_os
