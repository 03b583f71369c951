// The setup we ship, as a user or an administrator's script meets it on 64-bit Windows: a 32-bit
// program, installed silently into the folder Windows gives 32-bit programs, listed where Windows
// keeps a 32-bit program's uninstall entry, its kolt2ctl.exe and its window run from there (the
// window connected over COM2 to a cutter and showing its model), then removed silently without a
// trace. Built by the 32-bit Windows build and run by the lab (tests/lab/setup_test.cpp) under
// wine32 in a fresh 64-bit prefix, with the simulated cutter at the far end of COM2.
//
// The window is read and driven through the messages any program may send to another's controls:
// the lab's guest has no display, and its wine draws with the null display driver.
//
// KOLT2_LAB_SETUP is the setup's path, KOLT2_LAB_MODEL the model the cutter reports and
// KOLT2_LAB_TOOL_DEVICE the port ("COM2").
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/ui_win32/window_driver.h"

namespace kolt2::test {
namespace {

namespace fs = std::filesystem;

// Where Windows puts a 32-bit program for every user, and what the setup names its entry.
const fs::path kFolder = "C:\\Program Files (x86)\\KOLT2";
const fs::path kFolder64 = "C:\\Program Files\\KOLT2";
constexpr const char* kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KOLT2";
constexpr const char* kUninstallKeyOn64 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KOLT2";

std::string Env(const char* name) {
  char value[32768];
  const DWORD size = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (size == 0 || size >= sizeof value)
    throw std::runtime_error(std::string(name) + " is not set");
  return std::string(value, size);
}

// Runs a command line as written (NSIS reads its switches unquoted) and returns the exit code,
// or -1 when the program does not start or does not end within the limit.
int RunCommandLine(std::string line, DWORD limitMs) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &code);
  else
    ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The string values of a key in one view of the registry (KEY_WOW64_32KEY or KEY_WOW64_64KEY);
// nullopt when the key is not there.
std::optional<std::map<std::string, std::string>> ReadKey(const char* path, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::map<std::string, std::string> values;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    BYTE data[2048];
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    if (::RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;
    data[dataSize] = 0;
    values[std::string(name, nameSize)] = reinterpret_cast<const char*>(data);
  }
  ::RegCloseKey(key);
  return values;
}

// The files and folders the system deletes when it next starts, lower case.
std::set<std::string> DeletedAtRestart() {
  std::set<std::string> names;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  std::vector<char> data(65536);
  DWORD size = static_cast<DWORD>(data.size() - 2);
  DWORD type = 0;
  const LONG read = ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &size);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_MULTI_SZ) return names;
  // Pairs of names, the second empty for a deletion; "\??\" marks a file system path.
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < size;) {
    const std::string entry(data.data() + at);
    entries.push_back(entry);
    at += entry.size() + 1;
  }
  for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i].empty() || !entries[i + 1].empty()) continue;
    std::string name = entries[i].starts_with("\\??\\") ? entries[i].substr(4) : entries[i];
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.insert(name);
  }
  return names;
}

fs::path TemporaryFolder() {
  char path[MAX_PATH + 1];
  const DWORD size = ::GetTempPathA(sizeof path, path);
  return fs::path(std::string(path, size)).lexically_normal();
}

// Every file and folder below the temporary folder.
std::set<std::string> TemporaryFiles() {
  std::set<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(TemporaryFolder(), error))
    found.insert(entry.path().string());
  return found;
}

// Waits for every program that runs from the temporary folder to end: the uninstaller's copy.
bool WaitForProgramsInTemporaryFolder(DWORD limitMs) {
  const std::string temporary = TemporaryFolder().string();
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  std::vector<HANDLE> waits;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    char image[MAX_PATH + 1];
    DWORD size = sizeof image;
    if (::QueryFullProcessImageNameA(process, 0, image, &size) &&
        _strnicmp(image, temporary.c_str(), temporary.size()) == 0) {
      waits.push_back(process);
    } else {
      ::CloseHandle(process);
    }
  }
  ::CloseHandle(snapshot);
  bool ended = true;
  for (const HANDLE process : waits) {
    ended = ended && ::WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0;
    ::CloseHandle(process);
  }
  return ended;
}

fs::path StartMenuEntry() {
  char folder[MAX_PATH + 1];
  if (::SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder) !=
      S_OK)
    throw std::runtime_error("the common Start-menu folder is unknown");
  return fs::path(folder) / "KOLT2.lnk";
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// A message to another program's window, and its answer; the test fails when the window does
// not take it within the limit. That program may still be busy for a while (its first list
// rebuild, under emulation), so it is waited for rather than given up on as hung.
LRESULT Ask(HWND handle, UINT message, WPARAM w = 0, LPARAM l = 0) {
  DWORD_PTR result = 0;
  if (::SendMessageTimeoutA(handle, message, w, l, SMTO_NORMAL, 60000, &result) == 0) {
    ADD_FAILURE() << "message " << message
                  << " was not taken within 60 s (Error: " << ::GetLastError() << ")";
    return -1;
  }
  return static_cast<LRESULT>(result);
}

// Chooses the port in the connection list as a user's pick reaches the window: the list drops
// down (and is rebuilt), the item is selected, the list reports the change to its parent.
bool ChoosePort(const Kolt2Window& window, const std::string& port) {
  const HWND list = window.Control("CBConnects");
  if (Ask(list, CB_SHOWDROPDOWN, TRUE) < 0) return false;
  const std::vector<std::string> items = window.Items("CBConnects");
  const auto found = std::find(items.begin(), items.end(), port);
  Ask(list, CB_SHOWDROPDOWN, FALSE);
  if (found == items.end()) {
    ADD_FAILURE() << port << " is not in the connection list: " << testing::PrintToString(items);
    return false;
  }
  Ask(list, CB_SETCURSEL, static_cast<WPARAM>(found - items.begin()));
  Ask(::GetParent(list), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), CBN_SELCHANGE),
      reinterpret_cast<LPARAM>(list));
  return true;
}

TEST(Setup32, InstallsWhereA32BitProgramGoesRunsAndUninstallsWithoutATrace) {
  const std::string setup = Env("KOLT2_LAB_SETUP");
  const std::set<std::string> temporaryBefore = TemporaryFiles();

  // ---- the silent install
  ASSERT_EQ(RunCommandLine("\"" + setup + "\" /S", 120000), 0) << setup;
  EXPECT_EQ(FilesIn(kFolder), (std::set<std::string>{"LICENSE.txt", "README.txt", "kolt2.exe",
                                                     "kolt2ctl.exe", "uninstall.exe"}));
  EXPECT_FALSE(fs::exists(kFolder64)) << "installed into the 64-bit programs' folder";
  EXPECT_TRUE(fs::exists(StartMenuEntry()));

  // ---- its entry: in the 32-bit view, which 64-bit Windows keeps under WOW6432Node
  const auto entry = ReadKey(kUninstallKey, KEY_WOW64_32KEY);
  ASSERT_TRUE(entry.has_value()) << "no uninstall entry in the 32-bit view";
  const std::string folder = kFolder.string();
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"DisplayName", "KOLT2"},
           {"DisplayVersion", KOLT2_VERSION},
           {"InstallLocation", folder},
           {"UninstallString", "\"" + folder + "\\uninstall.exe\""},
           {"QuietUninstallString", "\"" + folder + "\\uninstall.exe\" /S"}}) {
    const auto found = entry->find(name);
    EXPECT_TRUE(found != entry->end() && found->second == value)
        << name << ": " << (found == entry->end() ? "missing" : found->second);
  }
  EXPECT_EQ(ReadKey(kUninstallKeyOn64, KEY_WOW64_64KEY), entry);
  EXPECT_FALSE(ReadKey(kUninstallKey, KEY_WOW64_64KEY).has_value())
      << "an uninstall entry in the 64-bit view";

  // ---- the installed kolt2ctl
  const Outcome version = RunProgram({(kFolder / "kolt2ctl.exe").string(), "--version"}, "", {},
                                     std::chrono::seconds(60));
  EXPECT_EQ(version.status, 0) << version;
  EXPECT_EQ(version.out, "kolt2ctl " KOLT2_VERSION "\n") << version;

  // ---- the installed window, connected over the port to the cutter, shows its model
  {
    Kolt2Window window((kFolder / "kolt2.exe").string(), std::chrono::seconds(60));
    if (ChoosePort(window, Env("KOLT2_LAB_TOOL_DEVICE"))) {
      const HWND connect = window.Control("BuConnect");
      ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(connect) != 0; }, std::chrono::seconds(5)))
          << "Connect stays disabled";
      Ask(connect, BM_CLICK);
      const std::string model = Env("KOLT2_LAB_MODEL");
      EXPECT_TRUE(window.WaitForText("LaMName", model, std::chrono::seconds(30)))
          << "the model label shows '" << window.Text("LaMName") << "'";
      EXPECT_TRUE(window.Messages().empty()) << window.Messages().front().text;
    }
  }

  // ---- the silent uninstall that Add/Remove Programs would run: the uninstaller copies itself
  // into the temporary folder, starts the copy and ends; the wait is for the copy.
  ASSERT_EQ(RunCommandLine(entry->at("QuietUninstallString"), 60000), 0);
  ASSERT_TRUE(WaitForProgramsInTemporaryFolder(120000)) << "the uninstall did not end";
  EXPECT_FALSE(fs::exists(kFolder))
      << "left in the folder: " << testing::PrintToString(FilesIn(kFolder));
  EXPECT_FALSE(fs::exists(StartMenuEntry())) << "the Start-menu entry is left";
  EXPECT_FALSE(ReadKey(kUninstallKey, KEY_WOW64_32KEY).has_value()) << "the entry is left";
  EXPECT_FALSE(ReadKey(kUninstallKeyOn64, KEY_WOW64_64KEY).has_value()) << "the entry is left";
  // The copy cannot delete itself: it leaves itself, and its folder, for the system to delete
  // when it next starts. Nothing else is left.
  const std::set<std::string> pending = DeletedAtRestart();
  for (const std::string& name : TemporaryFiles()) {
    if (temporaryBefore.contains(name)) continue;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(pending.contains(lower)) << "left in the temporary folder: " << name;
  }
}

}  // namespace
}  // namespace kolt2::test
