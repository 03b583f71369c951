// The Linux back-end of the backup file, failing halfway: the process may write only the first
// bytes of any file, as a full disk or a quota would allow.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ctl/errors.h"
#include "ctl/os/files.h"
#include "tests/support/temp_dir.h"

namespace kolt2::test {
namespace {

namespace fs = std::filesystem;

// Files of this process may not grow beyond `bytes` while it lives: a write past them fails with
// EFBIG (SIGXFSZ, which would end the process, is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

TEST(BackupFilePosix, AWriteCutShortLeavesTheEarlierBackupWholeAndNoTemporaryFile) {
  TempDir root;
  const fs::path dir = fs::path(root.Path()) / "backups";
  fs::create_directory(dir);
  const std::string file = (dir / "cutter.json").string();
  const std::string earlier = "{\"an\": \"earlier backup\"}\n";
  ctl_os::WriteFileWhole(file, earlier);

  std::string message;
  {
    const FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Ok());
    try {
      ctl_os::WriteFileWhole(file, std::string(1000, 'n'));
    } catch (const ctl::UsageError& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "cannot write " + file + ": File too large");

  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), earlier);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"cutter.json"});
}

}  // namespace
}  // namespace kolt2::test
