// Which CUTUSB.DLL a program takes, and what its user is told when there is none it can use: the
// probe program (cutusb_probe.cpp) is copied into a folder of its own, beside the library a case
// chooses, and started from another folder, which may hold a CUTUSB.DLL planted there. The
// stand-in logs the path it was loaded from, so a planted one that ran would give itself away.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/connections/os/cutusb_test_support.h"

namespace kolt2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

struct ProbeRun {
  DWORD status = 0;
  Lines out;
};

// Starts `program` with `arguments` and `folder` as its current folder and waits for it, at most
// `limit`; its standard output and error go to `output`.
ProbeRun RunFrom(const fs::path& program, const std::string& arguments, const fs::path& folder,
                 const fs::path& output, std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE out = ::CreateFileA(output.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + output.string());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + program.string() + "\" " + arguments;
  const BOOL started =
      ::CreateProcessA(program.string().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.string().c_str(), &startup, &process);
  ::CloseHandle(out);
  if (!started) throw std::runtime_error("cannot start " + program.string());
  ProbeRun run;
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 255);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    run.out.push_back("(killed after " + std::to_string(limit.count()) + " ms)");
  }
  ::GetExitCodeProcess(process.hProcess, &run.status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  for (std::string& line : test::ReadLines(output)) run.out.push_back(std::move(line));
  return run;
}

std::string SystemFolder() {
  char folder[MAX_PATH + 1] = {};
  const UINT size = ::GetSystemDirectoryA(folder, sizeof folder);
  return std::string(folder, size);
}

// What a folder holds under the name CUTUSB.DLL.
enum class Library {
  None,
  Standin,      // the stand-in, all five functions, __stdcall
  Cdecl,        // the same, __cdecl
  NoPoll,       // the stand-in without the poll function (ordinal 8)
  NotALibrary,  // a file of that name that is no library at all
};

void Place(Library library, const fs::path& folder) {
  const fs::path target = folder / "CUTUSB.DLL";
  switch (library) {
    case Library::None:
      return;
    case Library::Standin:
      fs::copy_file(test::ProgramFolder() / "CUTUSB.DLL", target);
      return;
    case Library::Cdecl:
      fs::copy_file(test::ProgramFolder() / "CUTUSB_CDECL.DLL", target);
      return;
    case Library::NoPoll:
      fs::copy_file(test::ProgramFolder() / "CUTUSB_NO_POLL.DLL", target);
      return;
    case Library::NotALibrary:
      std::ofstream(target, std::ios::binary) << "MZ, but nothing a loader can use\n";
      return;
  }
}

// Both ways of loading: with the loader's search flags, and by full path as on a Windows 7 without
// the loader update, which refuses those flags.
class CutusbFolders : public ::testing::TestWithParam<std::string> {};

TEST_P(CutusbFolders, OnlyTheProgramsFolderOrTheSystemFolderIsLookedIn) {
  struct Case {
    const char* what;
    Library programFolder;
    Library currentFolder;
    Lines expected;                      // the probe's lines, without its detail
    std::vector<std::string> detailHas;  // in the detail line; {} for an empty one
    bool loaded;  // the program folder's library was loaded (and only that one)
  };
  const std::string program = "<program folder>";
  const Lines none{"entries: ", "outcome: not opened"};
  const Case cases[] = {
      {"no library anywhere",
       Library::None,
       Library::None,
       none,
       {"CUTUSB.DLL is not installed", "the program's folder (" + program + ")",
        "the system folder (" + SystemFolder() + ")"},
       false},
      {"a library planted in the current folder only",
       Library::None,
       Library::Standin,
       none,
       {"CUTUSB.DLL is not installed", "the program's folder (" + program + ")"},
       false},
      {"a library in the program's folder and one planted in the current folder",
       Library::Standin,
       Library::Standin,
       {"entries: ORV USB0", "outcome: opened", "model: Marten 24 QV"},
       {},
       true},
      // Each of the five functions is called (list, open, write, poll, read, close) through
      // the calls that take either convention; they differ on 32-bit x86 only.
      {"a __cdecl library in the program's folder",
       Library::Cdecl,
       Library::None,
       {"entries: ORV USB0", "outcome: opened", "model: Marten 24 QV"},
       {},
       true},
      {"a library without the poll function",
       Library::NoPoll,
       Library::None,
       none,
       {"is not installed", program + "\\CUTUSB.DLL has no function with ordinal 8"},
       true},
      {"a file of that name that is no library",
       Library::NotALibrary,
       Library::None,
       none,
       {"cannot be used", program + "\\CUTUSB.DLL"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StandinEnvironment standin;
    const fs::path programFolder = standin.Folder() / "program";
    const fs::path currentFolder = standin.Folder() / "work";
    fs::create_directory(programFolder);
    fs::create_directory(currentFolder);
    fs::copy_file(test::ProgramFolder() / "cutusb_probe.exe", programFolder / "cutusb_probe.exe");
    Place(c.programFolder, programFolder);
    Place(c.currentFolder, currentFolder);

    const ProbeRun run = RunFrom(programFolder / "cutusb_probe.exe", GetParam(), currentFolder,
                                 standin.Folder() / "probe.txt", 20s);
    ASSERT_EQ(run.status, 0u) << testing::PrintToString(run.out);
    Lines shown;
    std::string detail = "(none)";
    for (const std::string& line : run.out) {
      if (line.rfind("detail: ", 0) == 0) {
        detail = line.substr(8);
      } else {
        shown.push_back(line);
      }
    }
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(detail.empty(), c.detailHas.empty()) << detail;
    for (std::string part : c.detailHas) {
      const std::size_t at = part.find(program);
      if (at != std::string::npos) part.replace(at, program.size(), programFolder.string());
      EXPECT_NE(detail.find(part), std::string::npos) << "'" << part << "' not in: " << detail;
    }

    Lines loads;
    for (const std::string& line : standin.Log())
      if (line.rfind("loaded ", 0) == 0) loads.push_back(line.substr(7));
    if (c.loaded) {
      ASSERT_FALSE(loads.empty());
      for (const std::string& from : loads) EXPECT_EQ(fs::path(from), programFolder / "CUTUSB.DLL");
    } else {
      EXPECT_EQ(loads, Lines{});
    }
  }
}

std::string LoaderName(const ::testing::TestParamInfo<std::string>& loader) {
  return loader.param.empty() ? "WithSearchFlags" : "WithoutSearchFlags";
}

INSTANTIATE_TEST_SUITE_P(Loaders, CutusbFolders, ::testing::Values("", "--without-search-flags"),
                         LoaderName);

}  // namespace
}  // namespace kolt2
