// The Linux back-end of run_program.h: posix_spawn, pipes and poll().
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "common/os/unique_fd.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace kolt2::test {

namespace {

std::string NameOf(const std::string& entry) {
  // "A=1" gives "A". Without '=' find returns npos, and substr then takes the whole entry.
  return entry.substr(0, entry.find('='));
}

// The test's environment with the changes applied.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  // A change "A=2" replaces an inherited A, while a bare "A" removes it: both drop the old entry,
  // but only changes with '=' are added back.
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool changed = false;
    for (const std::string& change : changes) changed = changed || NameOf(change) == NameOf(entry);
    if (!changed) result.push_back(entry);
  }
  for (const std::string& change : changes)
    if (change.find('=') != std::string::npos) result.push_back(change);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers lead into the strings' own buffers, so texts must stay alive and unchanged until
  // the spawn is done. The closing null marks the end of the list for posix_spawn.
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Outcome RunProgram(std::vector<std::string> args, const std::string& input,
                   const std::vector<std::string>& environment, std::chrono::milliseconds limit) {
  // Close-on-exec keeps the child from inheriting these descriptors. With a copy of inWrite it
  // would hold its own input open and never see the end of it. The copies dup2 makes on 0, 1 and 2
  // lack the flag and survive.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  UniqueFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  UniqueFd outRead(out[0]), outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  UniqueFd errRead(err[0]), errWrite(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  std::vector<char*> argv = Pointers(args);
  std::vector<std::string> env = EnvironmentWith(environment);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] has to be a usable path. It returns the error
  // number instead of setting errno.
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  // Only the child holds the write ends now, so the reads below end when it does.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();

  // The input is small: a pipe takes it whole before the program reads it.
  if (!input.empty()) (void)!::write(inWrite.get(), input.data(), input.size());
  // Closing the write end gives the program end of file after the input, or at once when there is
  // none.
  inWrite.reset();

  Outcome outcome;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A process the program started may still hold the outputs open after the kill, so reading
      // is given up two seconds later.
      if (killed) break;
      // Killed, its outputs close; what it wrote until then is still read.
      ::kill(pid, SIGKILL);
      killed = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      continue;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    // After an interrupted poll ready is -1 and revents says nothing about this round, so no
    // descriptor is read.
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished output no longer wakes it while the other
        // is still being read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Reached with outputs open only when poll failed; without the kill, waitpid could wait for a
  // program that is still running.
  if (!killed && open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace kolt2::test
