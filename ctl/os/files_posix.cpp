// The Linux back-end of ctl/os/files.h: access(2) for the check; mkstemp, write, fsync and rename
// for the whole write; strerror's text for the reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "ctl/errors.h"
#include "ctl/os/files.h"

namespace kolt2::ctl_os {

namespace {

[[noreturn]] void Fail(std::string_view verb, const std::string& file, int error) {
  throw ctl::UsageError("cannot " + std::string(verb) + " " + file + ": " + std::strerror(error));
}

// 0 once every byte is written, otherwise the error that stopped the writing.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
    if (n < 0) return errno;
    if (n == 0) return EIO;  // a regular file takes at least one byte, or says why not
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

bool IsDirectory(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CheckCanWrite(const std::string& file) {
  std::filesystem::path dir = std::filesystem::path(file).parent_path();
  if (dir.empty()) dir = ".";
  if (::access(dir.c_str(), W_OK) != 0) Fail("write", file, errno);
}

void WriteFileWhole(const std::string& file, std::string_view text) {
  // mkstemp makes the file readable and writable by its owner alone; the backup keeps that.
  std::string temp = file + ".XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) Fail("write", file, errno);
  int error = WriteAll(fd.get(), text);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // A failed close may be the first report of a failed write: it counts.
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  // rename replaces file in one step: a reader sees the old backup or the new one, never a part.
  if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    Fail("write", file, error);
  }
}

std::string ReadFile(const std::string& file, std::size_t limit) {
  const UniqueFd fd(RetryOnEintr([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) Fail("read", file, errno);
  std::string text;
  char buffer[4096];
  while (text.size() <= limit) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (n < 0) Fail("read", file, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace kolt2::ctl_os
