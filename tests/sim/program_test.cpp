// The kolt2-sim program as scripts use it: start it, read the slave path from its first line of
// output, talk to the cutter through the published link, stop it with a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sim/pty_client.h"

extern char** environ;

namespace kolt2::sim {
namespace {

using std::chrono::milliseconds;
using testing::PtyClient;

// Waits for a file descriptor to become readable; false when `limit` passes first.
bool WaitReadable(int fd, milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(limit.count())); }) == 1;
}

class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args, bool quiet = false) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    stdout_.reset(out[0]);
    UniqueFd write_end(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = KOLT2_SIM_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int error =
        ::posix_spawn(&pid_, KOLT2_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn failed");
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  }

  ~SimProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The first line the program prints, without its "\n"; "" when none comes in time.
  std::string FirstLine() {
    std::string line;
    char c = 0;
    while (WaitReadable(stdout_.get(), milliseconds(5000)) && ::read(stdout_.get(), &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  // The exit status, or -1 when the program is still running after `limit`.
  int WaitForExit(milliseconds limit) {
    if (pidfd_ && !WaitReadable(pidfd_.get(), limit)) return -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  UniqueFd stdout_;
  UniqueFd pidfd_;
};

TEST(SimProgram, ServesOnTheLinkWithTheChosenOptionsUntilTerminated) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("kolt2-sim-link-" + std::to_string(::getpid()));
  SimProgram program({"--model", "<b>Bold</b><img src=x>", "--link", link.string(), "--crlf",
                      "--fault", "garbage:1"});
  const std::string slave = program.FirstLine();
  ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  EXPECT_EQ(std::filesystem::read_symlink(link), slave);

  PtyClient tool(link.string());
  tool.Write("\x1B.R4:");
  EXPECT_EQ(tool.ReadLine(true).bytes, "#%&garbage\r\n");
  tool.Write("\x1B.R4:");
  EXPECT_EQ(tool.ReadLine(true).bytes,
            "0,KOLT,<b>Bold</b><img src=x>,V2.10,2024/03/15,10:30:00;\r\n");

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(milliseconds(5000)), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(SimProgram, RefusesBadCommandLines) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--fault", "crash"}, {"--fault", "split:0"}, {"--bogus"}, {"--model"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    SimProgram program(args, /*quiet=*/true);
    EXPECT_EQ(program.FirstLine(), "");
    EXPECT_EQ(program.WaitForExit(milliseconds(5000)), 2);
  }
}

}  // namespace
}  // namespace kolt2::sim
