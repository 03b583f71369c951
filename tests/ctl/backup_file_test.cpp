// The backup file as the system holds it: the time it records, and how it is written and read
// (ctl/os/files.h). A write that fails must leave an earlier backup whole and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/backup.h"
#include "ctl/errors.h"
#include "ctl/os/files.h"
#include "tests/support/temp_dir.h"

namespace kolt2::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

TEST(BackupTime, IsUtcToTheWholeSecond) {
  using std::chrono::system_clock;
  const struct {
    system_clock::duration sinceEpoch;
    const char* text;
  } rows[] = {
      {0s, "1970-01-01T00:00:00Z"},
      {1777883400s, "2026-05-04T08:30:00Z"},
      {1709251199s + 999ms, "2024-02-29T23:59:59Z"},  // a leap day; the fraction is dropped
      {946684799s, "1999-12-31T23:59:59Z"},
      {946684800s, "2000-01-01T00:00:00Z"},
      {-500ms, "1969-12-31T23:59:59Z"},  // before 1970, the second it lies in too
  };
  for (const auto& row : rows)
    EXPECT_EQ(ctl::UtcTimestamp(system_clock::time_point(row.sinceEpoch)), row.text);
}

// The message of the UsageError that f raises, or "(none)".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ctl::UsageError& error) {
    return error.what();
  }
  return "(none)";
}

class BackupFile : public ::testing::Test {
 protected:
  BackupFile() { fs::create_directory(dir_); }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  Names InDir() const {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir root_;
  const fs::path dir_ = fs::path(root_.Path()) / "backups";
  const std::string file_ = (dir_ / "cutter.json").string();
};

TEST_F(BackupFile, WritesANewFileThenReplacesItWhole) {
  ctl_os::WriteFileWhole(file_, "first backup\n");
  EXPECT_EQ(ReadText(file_), "first backup\n");
  // A second backup to the same file, shorter than the first: nothing of the first may remain.
  ctl_os::WriteFileWhole(file_, "second\n");
  EXPECT_EQ(ReadText(file_), "second\n");
  EXPECT_EQ(InDir(), Names{"cutter.json"});
  EXPECT_EQ(ctl_os::ReadFile(file_, 100), "second\n");
}

TEST_F(BackupFile, AWriteThatFailsLeavesWhatWasThereAndNothingBesideIt) {
  // A directory stands where the file would go: putting the written file in place fails.
  const fs::path taken = dir_ / "taken.json";
  fs::create_directory(taken);
  std::ofstream(taken / "inside") << "kept";
  EXPECT_EQ(ErrorOf([&] {
              ctl_os::WriteFileWhole(taken.string(), "new backup\n");
            }).rfind("cannot write " + taken.string() + ": ", 0),
            0u);
  EXPECT_EQ(ReadText(taken / "inside"), "kept");
  EXPECT_EQ(InDir(), Names{"taken.json"});

  // A directory that does not exist: the check before the cutter is read says so, and so would
  // the write.
  const std::string nowhere = (dir_ / "missing" / "cutter.json").string();
  const std::string refusal = "cannot write " + nowhere + ": ";
  EXPECT_EQ(ErrorOf([&] { ctl_os::CheckCanWrite(nowhere); }).rfind(refusal, 0), 0u);
  EXPECT_EQ(ErrorOf([&] { ctl_os::WriteFileWhole(nowhere, "x"); }).rfind(refusal, 0), 0u);
  EXPECT_EQ(InDir(), Names{"taken.json"});

  EXPECT_EQ(ErrorOf([&] { ctl_os::CheckCanWrite(file_); }), "(none)");
  EXPECT_EQ(ErrorOf([&] { ctl_os::CheckCanWrite("cutter.json"); }), "(none)");  // here
}

TEST_F(BackupFile, ReadingTellsAFileLongerThanTheLimit) {
  const std::string text(10000, 'x');
  std::ofstream(file_, std::ios::binary) << text;
  EXPECT_EQ(ctl_os::ReadFile(file_, 10000), text);
  EXPECT_GT(ctl_os::ReadFile(file_, 100).size(), 100u);

  const std::string missing = (dir_ / "missing.json").string();
  EXPECT_EQ(
      ErrorOf([&] { ctl_os::ReadFile(missing, 100); }).rfind("cannot read " + missing + ": ", 0),
      0u);
}

}  // namespace
}  // namespace kolt2::test
