/*
 * Builds a throwaway directory tree shaped like sysfs and /dev, with real directories for devices
 * and symbolic links for the class entries, drivers and nodes that refer to them. Absolute-looking
 * paths are mapped below one temporary root, which the destructor deletes. Links inside the sysfs
 * part are relative, so they resolve within that root and not in the machine's own /sys.
 */
#include "tests/connections/os/fake_sysfs.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace kolt2::test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- FakeRoot

FakeRoot::FakeRoot() {
  std::string pattern = (fs::temp_directory_path() / "kolt2-conn-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = pattern;
}

FakeRoot::~FakeRoot() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path FakeRoot::At(std::string_view path) const {
  // Dropping the leading slash matters: appending an absolute path would discard root_ and reach
  // the real system.
  return fs::path(root_) / fs::path(path).relative_path();
}

void FakeRoot::AddUsbmisc(std::string_view name, std::string_view idVendor,
                          std::string_view idProduct, std::string_view devpath) {
  // A fresh bus number keeps devices apart: the first entry, lp0, lands in
  // usb1/1-1/1-1:1.0/usbmisc/lp0, the next under usb2/2-1.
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
  fs::create_directory_symlink("../..", entry / "device");
  fs::create_directories(At("/sys/class/usbmisc"));
  fs::create_directory_symlink(
      fs::path("../../devices") / busDir / device / interface / "usbmisc" / std::string(name),
      At("/sys/class/usbmisc") / std::string(name));
}

void FakeRoot::RemoveUsbmisc(std::string_view name) {
  // Removes just the class link; the device directory it pointed to stays.
  fs::remove(At("/sys/class/usbmisc") / std::string(name));
}

void FakeRoot::RemoveUsbmiscClass() {
  fs::remove_all(At("/sys/class/usbmisc"));
}

void FakeRoot::LinkNode(std::string_view devicePath, const std::string& target) {
  fs::create_directories(At(devicePath).parent_path());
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
  // The entry has no device link at this point, which is what makes it a virtual tty.
  if (driver.empty()) return;
  const std::string device = std::string(name) + "-port";
  const fs::path deviceDir = At("/sys/devices/platform") / device;
  fs::create_directories(deviceDir);
  fs::create_directories(At("/sys/bus/platform/drivers") / std::string(driver));
  fs::create_directory_symlink(fs::path("../../../bus/platform/drivers") / std::string(driver),
                               deviceDir / "driver");
  fs::create_directory_symlink(fs::path("../../../devices/platform") / device, entry / "device");
}

bool RefersTo(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  // stat follows links, so a node made by LinkNode matches a descriptor open on its target.
  return fd >= 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         S_ISCHR(held.st_mode) && held.st_rdev == named.st_rdev;
}

}  // namespace kolt2::test
