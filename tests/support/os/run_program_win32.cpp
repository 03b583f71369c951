// The Windows back-end of run_program.h: CreateProcessW with the three standard handles on
// anonymous pipes, one reader thread for each output, the wait for the process bounded by the
// limit and TerminateProcess beyond it.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace kolt2::test {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count);
  return wide;
}

// One argument as the C runtime's command-line splitting gives it back: in quotes, with every run
// of backslashes before a quote (or the closing quote) doubled and the quote escaped.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring NameOf(const std::wstring& entry) {
  // A leading '=' belongs to the name (the system's "=C:" entries).
  return entry.substr(0, entry.find(L'=', 1));
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The process's environment with the changes applied, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::wstring> wideChanges;
  for (const std::string& change : changes) wideChanges.push_back(Wide(change));
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry(e);
    bool changed = false;
    for (const std::wstring& change : wideChanges)
      changed = changed || SameName(NameOf(change), NameOf(entry));
    if (!changed) block += entry + L'\0';
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  for (const std::wstring& change : wideChanges)
    if (change.find(L'=') != std::wstring::npos) block += change + L'\0';
  block += L'\0';
  return block;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return h_; }
  HANDLE* Out() { return &h_; }
  void Reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose `childEnd` (0 the read end, 1 the write end) the child inherits.
void MakePipe(Handle& read, Handle& write, int childEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(read.Out(), write.Out(), &inherit, 1 << 16))
    throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(childEnd == 0 ? write.Get() : read.Get(), HANDLE_FLAG_INHERIT, 0);
}

struct Reader {
  HANDLE pipe;
  std::string* sink;
};

DWORD CALLBACK ReadAll(void* context) {
  const Reader& reader = *static_cast<Reader*>(context);
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(reader.pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
    reader.sink->append(buffer, n);
  return 0;
}

}  // namespace

Outcome RunProgram(std::vector<std::string> args, const std::string& input,
                   const std::vector<std::string>& environment, std::chrono::milliseconds limit) {
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  MakePipe(inRead, inWrite, 0);
  MakePipe(outRead, outWrite, 1);
  MakePipe(errRead, errWrite, 1);

  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  std::wstring block = EnvironmentBlock(environment);
  const std::wstring program = Wide(args.at(0));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                        &startup, &process))
    throw std::runtime_error("cannot start " + args[0] + " (error " +
                             std::to_string(::GetLastError()) + ")");
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);
  // Only the child holds the write ends now, so the reads below end when it does.
  inRead.Reset();
  outWrite.Reset();
  errWrite.Reset();

  Outcome outcome;
  Reader readers[2] = {{outRead.Get(), &outcome.out}, {errRead.Get(), &outcome.err}};
  HANDLE threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    threads[i] = ::CreateThread(nullptr, 0, ReadAll, &readers[i], 0, nullptr);
    if (threads[i] == nullptr) {
      ::TerminateProcess(process.hProcess, 137);
      ReadAll(&readers[i]);
    }
  }

  // The input is small: the pipe's buffer takes it whole before the program reads it.
  DWORD written = 0;
  if (!input.empty())
    ::WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  inWrite.Reset();

  const DWORD wait = static_cast<DWORD>(std::min<long long>(limit.count(), INT_MAX));
  if (::WaitForSingleObject(process.hProcess, wait) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 137);
    ::WaitForSingleObject(process.hProcess, 5000);
  }
  // The outputs end with the program, unless something it started holds them: that is given
  // two seconds, then its reads are cancelled.
  for (HANDLE thread : threads) {
    if (thread == nullptr) continue;
    if (::WaitForSingleObject(thread, 2000) != WAIT_OBJECT_0) {
      ::CancelSynchronousIo(thread);
      // The reader writes into this frame: it must not outlive it.
      if (::WaitForSingleObject(thread, 2000) != WAIT_OBJECT_0) ::TerminateThread(thread, 1);
    }
    ::CloseHandle(thread);
  }
  DWORD code = 0;
  outcome.status = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  return outcome;
}

}  // namespace kolt2::test
