// The Windows back-end of the backup file: replacing a file another program holds open, a path in
// any language, and the system's reason in the message.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/errors.h"
#include "ctl/os/files.h"
#include "tests/support/temp_dir.h"

namespace kolt2::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Names InDir(const fs::path& dir) {
  Names names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(Utf8(entry.path().filename()));
  return names;
}

template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ctl::UsageError& error) {
    return error.what();
  }
  return "(none)";
}

class BackupFileWin32 : public ::testing::Test {
 protected:
  TempDir root_;
};

TEST_F(BackupFileWin32, APathInAnyLanguageIsWrittenReplacedAndRead) {
  const fs::path dir = root_.Path() / u8"R\u00fcckup \u65e5\u672c";
  fs::create_directory(dir);
  const fs::path path = dir / u8"\u0436\u00e9-\U0001F600.json";
  const std::string file = Utf8(path);
  EXPECT_TRUE(ErrorOf([&] { ctl_os::CheckCanWrite(file); }) == "(none)");
  EXPECT_FALSE(ctl_os::IsDirectory(file));
  EXPECT_TRUE(ctl_os::IsDirectory(Utf8(dir)));
  ctl_os::WriteFileWhole(file, "a first and longer backup\n");
  ctl_os::WriteFileWhole(file, "second\n");
  EXPECT_EQ(ReadText(path), "second\n");
  EXPECT_EQ(ctl_os::ReadFile(file, 100), "second\n");
  EXPECT_EQ(InDir(dir), Names{Utf8(path.filename())});
}

// Another program holds the backup open without letting it be replaced (an editor, a virus
// scanner): the write fails with the system's reason, the file stays as it was, and the
// temporary file goes again.
TEST_F(BackupFileWin32, AFileHeldOpenStaysWholeAndNothingIsLeftBeside) {
  const fs::path path = root_.Path() / "cutter.json";
  const std::string file = Utf8(path);
  ctl_os::WriteFileWhole(file, "earlier\n");
  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string error = ErrorOf([&] { ctl_os::WriteFileWhole(file, "new\n"); });
  ::CloseHandle(held);
  const std::string prefix = "cannot write " + file + ": ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  // The system's own words, without the full stop and line end it gives them with.
  const std::string reason = error.substr(prefix.size());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
  EXPECT_EQ(ReadText(path), "earlier\n");
  EXPECT_EQ(InDir(root_.Path()), Names{"cutter.json"});
}

TEST_F(BackupFileWin32, ReasonsComeFromTheSystem) {
  const std::string nowhere = Utf8(root_.Path() / "missing" / "cutter.json");
  const std::string write = ErrorOf([&] { ctl_os::CheckCanWrite(nowhere); });
  const std::string read = ErrorOf([&] { ctl_os::ReadFile(nowhere, 100); });
  EXPECT_EQ(write.rfind("cannot write " + nowhere + ": ", 0), 0u) << write;
  EXPECT_EQ(read.rfind("cannot read " + nowhere + ": ", 0), 0u) << read;
  // Not a number standing in for a text the system has.
  EXPECT_EQ(write.find(": error "), std::string::npos) << write;
  EXPECT_EQ(read.find(": error "), std::string::npos) << read;
  // A path that is not UTF-8 is refused, not guessed at.
  const std::string broken = Utf8(root_.Path()) + "\\\xFF.json";
  EXPECT_EQ(ErrorOf([&] { ctl_os::WriteFileWhole(broken, "x"); }).rfind("cannot write ", 0), 0u);
  EXPECT_TRUE(InDir(root_.Path()).empty());
}

}  // namespace
}  // namespace kolt2::test
