/*
 * Stands in for the system beneath the connection code, with pseudo-terminals as device nodes, a
 * temporary directory laid out like /sys and /dev, and vendor libraries that log or refuse calls.
 * A test queues reply bytes on a terminal's master side, the code under test opens the slave side
 * by path, and the bytes it writes are then drained from the master. Open handles are found by
 * scanning this process's own descriptors, so a leaked one shows up without help from the code
 * that leaked it.
 */
#include "tests/connections/fake_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kolt2::test {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Descriptors of this process that are open on the character device rdev.
std::vector<int> DescriptorsOn(dev_t rdev) {
  std::vector<int> fds;
  // An unreadable directory gives an empty list, the same result as no open descriptors.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers.
    if (end == e->d_name || *end != '\0') continue;
    struct stat st {};
    // Comparing device numbers finds a descriptor whatever path or symlink it was opened through.
    // The scan's own descriptor is listed too, but it is a directory and fails the character
    // device test.
    if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
      fds.push_back(static_cast<int>(fd));
  }
  ::closedir(dir);
  return fds;
}

}  // namespace

// ---------------------------------------------------------------- FakeDeviceNode

FakeDeviceNode::FakeDeviceNode() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (!master_) Fail("posix_openpt");
  // The slave side cannot be opened until both calls have succeeded.
  if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) Fail("unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) Fail("ptsname_r");
  slavePath_ = name.data();
  // Kept open for the node's whole life: once the last slave descriptor closes, the master reports
  // a hang-up instead of waiting for the next open.
  keeper_ = UniqueFd(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!keeper_) Fail("open pty slave");
  // Raw mode stops the terminal from echoing queued replies into Received and from turning "\r"
  // into "\n". The master is then made non-blocking, so that Received returns when nothing is left
  // instead of waiting.
  termios t{};
  ::tcgetattr(keeper_.get(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(keeper_.get(), TCSANOW, &t);
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
}

void FakeDeviceNode::Queue(std::string_view bytes) {
  // A reply larger than the terminal's buffer can be taken in part, which counts as a failure too.
  if (::write(master_.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Fail("write pty master");
}

std::string FakeDeviceNode::Received() {
  std::string all;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
    // An empty queue arrives here as an error, since the master does not block. What was read is
    // gone, so a second call returns only newer bytes.
    if (n <= 0) break;
    all.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return all;
}

int FakeDeviceNode::OpenCount() const {
  struct stat st {};
  if (::fstat(keeper_.get(), &st) != 0) return -1;
  int count = 0;
  // The master has a device number of its own and does not match. A read and a write handle on the
  // node therefore count as 2, and the keeper as none.
  for (const int fd : DescriptorsOn(st.st_rdev))
    if (fd != keeper_.get()) ++count;
  return count;
}

// ---------------------------------------------------------------- FakeRoot

FakeRoot::FakeRoot() {
  std::string pattern = (fs::temp_directory_path() / "kolt2-conn-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so the path is final only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  root_ = pattern;
}

FakeRoot::~FakeRoot() {
  std::error_code ec;
  // The error code overload reports a failed removal in ec, where throwing from a destructor would
  // end the program.
  fs::remove_all(root_, ec);
}

fs::path FakeRoot::At(std::string_view path) const {
  // Joining an absolute path would discard root_ and reach the real system. Without its leading
  // slash, "/dev/usb/lp0" lands below the temporary root.
  return fs::path(root_) / fs::path(path).relative_path();
}

void FakeRoot::AddUsbmisc(std::string_view name, std::string_view idVendor,
                          std::string_view idProduct, std::string_view devpath) {
  // Each device gets a bus of its own, so paths never collide. With bus 3, lp0 lies in
  // usb3/3-1/3-1:1.0/usbmisc/lp0, and the id files in 3-1.
  const int bus = nextBus_++;
  const std::string busDir = "usb" + std::to_string(bus);
  const std::string device = std::to_string(bus) + "-1";
  const std::string interface = device + ":1.0";
  const fs::path usbDevice = At("/sys/devices") / busDir / device;
  const fs::path entry = usbDevice / interface / "usbmisc" / std::string(name);
  fs::create_directories(entry);
  std::ofstream(usbDevice / "idVendor") << idVendor << '\n';
  std::ofstream(usbDevice / "idProduct") << idProduct << '\n';
  std::ofstream(usbDevice / "devpath") << devpath << '\n';
  // Two levels up from the entry is the interface directory; the id files are one level above
  // that.
  fs::create_directory_symlink("../..", entry / "device");
  fs::create_directories(At("/sys/class/usbmisc"));
  // The target is relative to /sys/class/usbmisc, so following it stays inside the temporary root.
  fs::create_directory_symlink(
      fs::path("../../devices") / busDir / device / interface / "usbmisc" / std::string(name),
      At("/sys/class/usbmisc") / std::string(name));
}

void FakeRoot::RemoveUsbmisc(std::string_view name) {
  // Removes only the class link; the device directory it points to remains.
  fs::remove(At("/sys/class/usbmisc") / std::string(name));
}

void FakeRoot::RemoveUsbmiscClass() {
  fs::remove_all(At("/sys/class/usbmisc"));
}

void FakeRoot::LinkNode(std::string_view devicePath, const std::string& target) {
  fs::create_directories(At(devicePath).parent_path());
  // The target is used as given, not placed under the root, so it can name a real terminal. An
  // existing link at devicePath makes this throw.
  fs::create_symlink(target, At(devicePath));
}

void FakeRoot::MakeFile(std::string_view path) {
  fs::create_directories(At(path).parent_path());
  std::ofstream(At(path)) << "";
}

void FakeRoot::AddTty(std::string_view name, std::string_view driver, std::string_view type) {
  const fs::path entry = At("/sys/class/tty") / std::string(name);
  fs::create_directories(entry);
  if (!type.empty()) std::ofstream(entry / "type") << type << '\n';
  // Without a driver the entry gets no device link at all.
  if (driver.empty()) return;
  const std::string device = std::string(name) + "-port";
  const fs::path deviceDir = At("/sys/devices/platform") / device;
  fs::create_directories(deviceDir);
  fs::create_directories(At("/sys/bus/platform/drivers") / std::string(driver));
  // The driver's name can be read from the last part of this link's target.
  fs::create_directory_symlink(fs::path("../../../bus/platform/drivers") / std::string(driver),
                               deviceDir / "driver");
  fs::create_directory_symlink(fs::path("../../../devices/platform") / device, entry / "device");
}

// ---------------------------------------------------------------- FakeDeviceTree

os::DeviceTree::Opened FakeDeviceTree::Open(const std::string& devicePath) const {
  // Imitates a driver that allows one open at a time. Descriptors listed in keepers do not count,
  // and a path that cannot be examined goes on to the normal open, which reports its own error.
  if (singleOpen) {
    struct stat st {};
    if (::stat(Resolve(devicePath).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      for (const int fd : DescriptorsOn(st.st_rdev)) {
        if (keepers.count(fd) != 0) continue;
        Opened busy;
        busy.error = DeviceError::Busy;
        return busy;
      }
    }
  }
  return DeviceTree::Open(devicePath);
}

// ---------------------------------------------------------------- FakeVendorUsb

std::int32_t FakeVendorUsb::VendorUsbOpen(std::int32_t deviceIndex) {
  // Logged before the lookup, so failed opens appear as well. Device 3 gets handle 103.
  log_.push_back("open " + std::to_string(deviceIndex));
  return devices.count(deviceIndex) != 0 ? 100 + deviceIndex : -1;
}

std::int32_t FakeVendorUsb::VendorUsbClose(std::int32_t handle) {
  log_.push_back("close " + std::to_string(handle));
  return 0;
}

// ---------------------------------------------------------------- RefusingVendorUsb

std::int32_t RefusingVendorUsb::VendorUsbOpen(std::int32_t deviceIndex) {
  // A refused open never reaches the inner library, so it leaves no trace in that library's log.
  if (refusedOpens.count(deviceIndex) != 0) return -1;
  const std::int32_t handle = inner_.VendorUsbOpen(deviceIndex);
  if (handle != -1) {
    std::lock_guard lock(mutex_);
    // Claim receives only a handle, while refusals are keyed by device index.
    indexOf_[handle] = deviceIndex;
  }
  return handle;
}

std::int32_t RefusingVendorUsb::VendorUsbClose(std::int32_t handle) {
  {
    // The lock ends with this block, so the inner library is not called while it is held.
    std::lock_guard lock(mutex_);
    indexOf_.erase(handle);
  }
  return inner_.VendorUsbClose(handle);
}

std::optional<VendorRefusal> RefusingVendorUsb::OpenRefusal(std::int32_t deviceIndex) const {
  const auto it = refusedOpens.find(deviceIndex);
  if (it == refusedOpens.end()) return std::nullopt;
  return it->second;
}

std::optional<VendorRefusal> RefusingVendorUsb::Claim(std::int32_t handle) {
  std::lock_guard lock(mutex_);
  // Recorded before any check, so refused claims and claims on unknown handles are listed too.
  claims_.push_back(handle);
  const auto index = indexOf_.find(handle);
  if (index == indexOf_.end()) return VendorRefusal{DeviceError::NotFound, {}};
  const auto it = refusedClaims.find(index->second);
  if (it == refusedClaims.end()) return std::nullopt;
  return it->second;
}

std::vector<std::int32_t> RefusingVendorUsb::Claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

bool RefersTo(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  // Compares device numbers, not paths, so a symlink to the device matches. A negative descriptor
  // or a missing path gives false.
  return fd >= 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         S_ISCHR(held.st_mode) && held.st_rdev == named.st_rdev;
}

}  // namespace kolt2::test
