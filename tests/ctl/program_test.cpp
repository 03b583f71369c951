// The kolt2ctl program itself, run as a user runs it, against the simulator on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "exchange/exchange.h"
#include "sim/machine.h"
#include "sim/pty_server.h"
#include "tests/ctl/ctl_fixture.h"

extern char** environ;

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

// Runs a program to its end with input on its standard input; both outputs are collected.
Outcome RunProgram(std::vector<std::string> args, const std::string& input = "") {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2");
  UniqueFd inWrite(in[1]), outRead(out[0]), errRead(err[0]);
  {
    UniqueFd inRead(in[0]), outWrite(out[1]), errWrite(err[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn failed");
    // Only the child holds the write ends now, so the reads below end when it does.
    outWrite.reset();
    errWrite.reset();

    (void)!::write(inWrite.get(), input.data(), input.size());
    inWrite.reset();
    Outcome outcome;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 10'000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        std::array<char, 4096> buffer;
        const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (n > 0) {
          sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
  }
}

Outcome Kolt2ctl(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), KOLT2CTL_PROGRAM);
  return RunProgram(std::move(args), input);
}

class Program : public ::testing::Test {
 protected:
  sim::Machine machine_{DistinctState("Marten 24 QV")};
  sim::PtyServer server_{machine_};
};

TEST_F(Program, StatusThenBackupToAPipeAndRestoreFromOne) {
  const Outcome status = Kolt2ctl({"status", server_.SlavePath()});
  EXPECT_EQ(status.status, 0) << status;
  EXPECT_NE(status.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << status;
  EXPECT_NE(status.out.find("\nmarkYOffset: -0.3 mm\n"), std::string::npos) << status;

  const Outcome backup = Kolt2ctl({"backup", server_.SlavePath(), "-"});
  ASSERT_EQ(backup.status, 0) << backup;
  const std::string document = JsonWith(backup.out, "/status/force", "180");
  machine_.ClearHistory();
  const Outcome restore = Kolt2ctl({"restore", server_.SlavePath(), "-", "--yes"}, document);
  EXPECT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out.rfind("force: 150 g -> 180 g\nread back:\n", 0), 0u) << restore;
  EXPECT_EQ(machine_.State().settings.force_grams, 180);
  const std::vector<std::string> log = machine_.CommandLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "\x1B.C1;22;180:"), log.end());
}

TEST_F(Program, SilentMachineEndsWithinThreeSeconds) {
  server_.SetFault(sim::Fault::Silent);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Kolt2ctl({"status", server_.SlavePath(), "--json"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kolt2ctl: " + std::string(NoReplyError().what()) + "\n");
}

TEST_F(Program, UsageErrorAndVersion) {
  const Outcome usage = Kolt2ctl({"status"});
  EXPECT_EQ(usage.status, 2) << usage;
  EXPECT_EQ(usage.out, "");
  const Outcome version = Kolt2ctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kolt2ctl ") + KOLT2_VERSION + "\n");
}

// A headless box has no Qt: the program must not need it.
TEST(ProgramLinks, NoQtLibrary) {
  const Outcome ldd = RunProgram({"/usr/bin/ldd", KOLT2CTL_PROGRAM});
  ASSERT_EQ(ldd.status, 0) << ldd;
  EXPECT_NE(ldd.out.find("libusb-1.0"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

}  // namespace
}  // namespace kolt2::test
