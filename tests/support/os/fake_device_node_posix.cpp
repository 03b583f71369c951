/*
 * Plays the device with a pseudo-terminal: the node keeps the master end, while the code under
 * test opens the slave by its path. Queue writes to the master what a read of the slave returns,
 * and Received drains from the master what was written to the slave. The constructor records the
 * slave's device number, by which Holds and OpenCount later recognise descriptors on it, however
 * they were obtained.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/os/unique_fd.h"
#include "tests/support/fake_device_node.h"

namespace kolt2::test {

namespace {

[[noreturn]] void Fail(const char* what) {
  // Reads errno, so it has to be called before anything else can overwrite the failing call's
  // value.
  throw std::system_error(errno, std::generic_category(), what);
}

// Descriptors of this process that are open on the character device rdev.
std::vector<int> DescriptorsOn(dev_t rdev) {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers. The descriptor that reads this listing is itself
    // in it, but it is a directory and fails the S_ISCHR test.
    if (end == e->d_name || *end != '\0') continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
      fds.push_back(static_cast<int>(fd));
  }
  ::closedir(dir);
  return fds;
}

}  // namespace

// The slave is kept open here in raw mode (the keeper), so bytes queued for it wait until the
// code under test reads them, and its settings stay raw between opens.
struct FakeDeviceNode::Impl {
  UniqueFd master;
  UniqueFd keeper;
  std::string path;
  dev_t rdev = 0;
};

FakeDeviceNode::FakeDeviceNode() : impl_(std::make_unique<Impl>()) {
  Impl& n = *impl_;
  n.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!n.master) Fail("posix_openpt");
  if (::grantpt(n.master.get()) != 0 || ::unlockpt(n.master.get()) != 0) Fail("unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(n.master.get(), name.data(), name.size()) != 0) Fail("ptsname_r");
  n.path = name.data();
  n.keeper = UniqueFd(::open(n.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!n.keeper) Fail("open pty slave");
  // Without raw mode the terminal would echo queued bytes back to the master, where Received would
  // take them for written data, and would hold input back until a newline.
  termios t{};
  ::tcgetattr(n.keeper.get(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(n.keeper.get(), TCSANOW, &t);
  ::fcntl(n.master.get(), F_SETFL, ::fcntl(n.master.get(), F_GETFL) | O_NONBLOCK);
  struct stat st {};
  if (::fstat(n.keeper.get(), &st) != 0) Fail("fstat pty slave");
  n.rdev = st.st_rdev;
}

FakeDeviceNode::~FakeDeviceNode() = default;

const std::string& FakeDeviceNode::Path() const {
  return impl_->path;
}

DeviceHandle FakeDeviceNode::Open() const {
  return DeviceHandle(::open(impl_->path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

DeviceHandle FakeDeviceNode::Duplicate(const DeviceHandle& handle) const {
  if (!handle) return {};
  // The duplicate shares the original's open file description, O_NONBLOCK included, but has its
  // own close-on-exec flag.
  return DeviceHandle(::fcntl(static_cast<int>(handle.get()), F_DUPFD_CLOEXEC, 0));
}

bool FakeDeviceNode::Holds(const DeviceHandle& handle) const {
  struct stat st {};
  return handle && ::fstat(static_cast<int>(handle.get()), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == impl_->rdev;
}

void FakeDeviceNode::Queue(std::string_view bytes) {
  if (::write(impl_->master.get(), bytes.data(), bytes.size()) !=
      static_cast<ssize_t>(bytes.size()))
    Fail("write pty master");
}

std::string FakeDeviceNode::Received() {
  std::string all;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t n = ::read(impl_->master.get(), buffer.data(), buffer.size());
    // The master is non-blocking, so once it is drained read gives -1 and the loop ends.
    if (n <= 0) break;
    all.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return all;
}

int FakeDeviceNode::OpenCount() const {
  int count = 0;
  // The keeper is open on the slave too and must be left out; the master has another device number
  // and is not listed.
  for (const int fd : DescriptorsOn(impl_->rdev))
    if (fd != impl_->keeper.get()) ++count;
  return count;
}

}  // namespace kolt2::test
