/*
 * Lists printer and serial devices from sysfs, opens their nodes, and words the message for an
 * open that failed. Listing runs from directory entries through small attribute reads and strict
 * parsers to the lists the device seam wants: PrinterInterfaces builds on UsbPrinters, SerialPorts
 * on TtysWithDevice. Paths keep the form a user knows until Resolve puts the root in front for a
 * file system call, so returned paths do not contain it. No listing is kept between calls, so two
 * calls may see different devices. Failures come back as empty values, nullopt or a DeviceError
 * mapped from errno.
 */
#include "connections/os/sysfs_devices.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <vector>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"

namespace kolt2::os {

namespace fs = std::filesystem;

namespace {

// sysfs attributes we read are a few characters long; anything longer is not what we expect.
constexpr std::size_t kAttributeLimit = 64;

// An attribute that cannot be opened or read gives the same empty string as an empty one, so
// callers cannot tell them apart. Text beyond the limit is cut off, not refused. The loop at the
// end strips the newline sysfs adds, and other trailing blanks and control characters: "1.4.2\n"
// becomes "1.4.2".
std::string ReadAttribute(const fs::path& file) {
  UniqueFd fd(RetryOnEintr([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return {};
  std::array<char, kAttributeLimit> buffer{};
  // One read is enough: sysfs hands over a short attribute whole.
  const ssize_t n = RetryOnEintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
  if (n <= 0) return {};
  std::string text(buffer.data(), static_cast<std::size_t>(n));
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// "lp" followed by a decimal number without leading zeros; usblp names its minors this way and
// no other usbmisc driver does.
std::optional<unsigned> PrinterNumber(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "lp") return std::nullopt;
  const std::string_view digits = name.substr(2);
  // "lp0" passes and "lp01" does not, so no two names give the same number.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops quietly at the first character that is no digit, so "lp1x" is caught only by
  // comparing end. A number too large for unsigned sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The name of group gid from the system's group database; empty when it has none. The window
// thread may not be the only caller, hence the reentrant lookup.
std::string GroupName(gid_t gid) {
  // sysconf gives -1 when the system names no size; 1024 is then the start.
  const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  // A group with many members needs more room; the bound keeps a broken database from taking
  // unbounded memory.
  constexpr std::size_t kBufferLimit = 1 << 20;
  // EINTR repeats the lookup as it was; ERANGE doubles the buffer first. From 1024 bytes, ten
  // doublings reach the limit of 1048576, and a further ERANGE ends in the empty name.
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int err = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (err == EINTR) continue;
    if (err == ERANGE && buffer.size() < kBufferLimit) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown gid is not an error to getgrgid_r: it returns 0 and leaves found null. gr_name
    // points into buffer, so it has to be copied into the returned string before buffer goes away.
    if (err != 0 || found == nullptr || found->gr_name == nullptr) return {};
    return found->gr_name;
  }
}

// serial_core's "type" attribute: the port's UART type as a decimal number, PORT_UNKNOWN
// being 0.
SerialPortType PortType(std::string_view text) {
  unsigned type = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), type);
  // The whole text must be a number: "4" is Uart and "0" is Unknown, while an empty text or "4x"
  // is NotReported. The difference matters to SerialPorts, which hides only Unknown.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return SerialPortType::NotReported;
  return type == PORT_UNKNOWN ? SerialPortType::Unknown : SerialPortType::Uart;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// idProduct holds 4 hexadecimal digits; kept in lower case, like the vendor id it is matched by.
std::string ProductIdText(std::string_view idProduct) {
  if (idProduct.size() != 4) return {};
  std::string id;
  for (const char c : idProduct) {
    // The casts to unsigned char are needed because the cctype functions are undefined for
    // negative values, which a plain char may hold.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

int Fd(const DeviceHandle& handle) {
  return static_cast<int>(handle.get());
}

}  // namespace

// The number behind the last dot is the port: "1.4.2" gives 2, and "3", a device directly on a
// root hub, gives 3. An empty text or one ending in a dot has no last number and gives nullopt.
std::optional<std::uint8_t> PortFromDevpath(std::string_view devpath) {
  const std::size_t dot = devpath.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? devpath : devpath.substr(dot + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), port);
  if (last.empty() || ec != std::errc() || end != last.data() + last.size()) return std::nullopt;
  // Keeps the low byte, so 258 becomes 2.
  return static_cast<std::uint8_t>(port & 0xFFu);
}

// Walks both texts with an index each, since equal numbers may be written with different lengths
// ("01" and "1"). The first differing character or number decides. Serves as the comparison for
// std::sort, so it must stay a strict order: equal texts give false.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Compare the values without converting them, so any length of digits is safe.
      std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, so 2 sorts before 10. Runs of
      // equal length compare as text just as they would by value.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // At least one text is used up here. The one with less left goes first, "ttyS" before "ttyS1".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal by value ("ttyS01" and "ttyS1"): fall back to plain text for a total order
}

// ENODEV and ENXIO come from a node that still exists with no device behind it, which to the user
// is the same as a missing node.
DeviceError MapErrno(int err) {
  switch (err) {
    case 0:
      return DeviceError::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return DeviceError::NotFound;
    case EACCES:
    case EPERM:
      return DeviceError::PermissionDenied;
    case EBUSY:
      return DeviceError::Busy;
    default:
      return DeviceError::Other;
  }
}

// Only PermissionDenied uses access. The remedy is chosen by kind first, then by whether a udev
// rule is installed, then by whether there is a group to offer.
Message DescribeError(DeviceError error, std::string_view devicePath, NodeKind kind,
                      const NodeAccess& access) {
  const Message path(devicePath);
  switch (error) {
    case DeviceError::None:
      return {};
    case DeviceError::NotFound:
      return Message(Translatable("%s is gone: the device was unplugged or switched off."), {path});
    case DeviceError::PermissionDenied: {
      const Message group(access.group);
      if (kind == NodeKind::SerialPort) {
        // No udev rule of ours covers serial ports: their group is the way in.
        if (access.group.empty())
          return Message(Translatable("Permission denied opening %s: only root may open it; ask "
                                      "the administrator."),
                         {path});
        // TRANSLATORS: "sudo adduser $USER %2$s" is a command to type; keep it as it is.
        return Message(Translatable("Permission denied opening %1$s: add yourself to group %2$s "
                                    "(sudo adduser $USER %2$s) and log in again."),
                       {path, group});
      }
      // With no rule installed the message names the path to install it at; further down it names
      // the path where the rule was found.
      if (access.udevRule.empty()) {
        const Message rule{kUdevRulePath};
        if (access.group.empty())
          return Message(Translatable("Permission denied opening %s: install the udev rule %s "
                                      "that comes with KOLT2 and plug the cutter in again."),
                         {path, rule});
        return Message(Translatable("Permission denied opening %s: install the udev rule %s that "
                                    "comes with KOLT2 and plug the cutter in again, or add "
                                    "yourself to group %s and log in again."),
                       {path, rule, group});
      }
      // Installed, yet refused: udev applies the rule when the device appears, and only to the
      // user logged in at the seat.
      const Message rule(access.udevRule);
      if (access.group.empty())
        return Message(Translatable("Permission denied opening %s: plug the cutter in again so "
                                    "that the udev rule %s gives the user at the seat access."),
                       {path, rule});
      return Message(Translatable("Permission denied opening %s: plug the cutter in again so that "
                                  "the udev rule %s gives the user at the seat access, or add "
                                  "yourself to group %s and log in again."),
                     {path, rule, group});
    }
    case DeviceError::Busy:
      return Message(Translatable("%s is in use by another program."), {path});
    case DeviceError::NotSerialPort:
      return Message(Translatable("%s is not a serial port."), {path});
    case DeviceError::Other:
      break;
  }
  return Message(Translatable("%s could not be opened."), {path});
}

// An empty root is turned into "/", because Resolve would otherwise make "/dev/ttyS0" into
// "dev/ttyS0", relative to the working directory.
SysfsDevices::SysfsDevices(std::string root)
    : root_(root.empty() ? std::string("/") : std::move(root)) {}

std::string SysfsDevices::Resolve(std::string_view path) const {
  if (root_ == "/") return std::string(path);
  // relative_path drops the leading slash. Joining an absolute path would discard the root; this
  // way root "/tmp/r" and "/dev/usb/lp0" give "/tmp/r/dev/usb/lp0".
  return (fs::path(root_) / fs::path(path).relative_path()).string();
}

std::optional<std::vector<UsbPrinterNode>> SysfsDevices::UsbPrinters() const {
  const fs::path classDir = Resolve("/sys/class/usbmisc");
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  if (ec) return std::nullopt;

  std::vector<UsbPrinterNode> nodes;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while walking the directory ends the listing but keeps the entries found so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto number = PrinterNumber(name);
    if (!number) continue;
    UsbPrinterNode node;
    node.number = *number;
    node.devicePath = "/dev/usb/" + name;
    // lpN/device is the interface directory; its parent is the USB device that carries the ids.
    std::error_code linkEc;
    // The link must be resolved before taking the parent: the parent of the unresolved path is the
    // lpN entry, not the USB device. If it cannot be resolved, the printer stays listed with empty
    // ids.
    const fs::path interfaceDir = fs::canonical(classDir / name / "device", linkEc);
    if (!linkEc) {
      const fs::path usbDevice = interfaceDir.parent_path();
      node.idVendor = ReadAttribute(usbDevice / "idVendor");
      node.idProduct = ReadAttribute(usbDevice / "idProduct");
      node.devpath = ReadAttribute(usbDevice / "devpath");
    }
    nodes.push_back(std::move(node));
  }
  // Directory order is unspecified. Sorting by number puts lp2 before lp10.
  std::sort(nodes.begin(), nodes.end(),
            [](const UsbPrinterNode& a, const UsbPrinterNode& b) { return a.number < b.number; });
  return nodes;
}

std::vector<TtyNode> SysfsDevices::TtysWithDevice() const {
  const fs::path classDir = Resolve("/sys/class/tty");
  std::vector<TtyNode> ttys;
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  // A missing class directory gives an empty list here, where UsbPrinters gives nullopt.
  if (ec) return ttys;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code deviceEc;
    // exists follows the link, so a dangling one counts as no device.
    if (!fs::exists(classDir / name / "device", deviceEc)) continue;
    TtyNode tty;
    tty.name = name;
    tty.devicePath = "/dev/" + name;
    std::error_code driverEc;
    // The driver link points to the driver's directory, whose last component is its name. Without
    // a link the tty is kept and driver stays empty.
    const fs::path driver = fs::canonical(classDir / name / "device" / "driver", driverEc);
    if (!driverEc) tty.driver = driver.filename().string();
    tty.type = PortType(ReadAttribute(classDir / name / "type"));
    ttys.push_back(std::move(tty));
  }
  return ttys;
}

std::optional<std::vector<PrinterInterface>> SysfsDevices::PrinterInterfaces() const {
  const auto printers = UsbPrinters();
  // nullopt is passed on, so callers can tell "cannot be listed" from "no printer present".
  if (!printers) return std::nullopt;
  std::vector<PrinterInterface> interfaces;
  for (const UsbPrinterNode& node : *printers) {
    PrinterInterface& i = interfaces.emplace_back();
    i.path = node.devicePath;
    i.vendorId = node.idVendor;
    i.productId = ProductIdText(node.idProduct);
    i.portNumber = PortFromDevpath(node.devpath);
  }
  return interfaces;
}

std::vector<std::string> SysfsDevices::SerialPorts() const {
  std::vector<std::string> ports;
  for (const TtyNode& tty : TtysWithDevice()) {
    // Only an explicit "unknown" hides a port; one whose type cannot be read stays listed.
    if (tty.type == SerialPortType::Unknown) continue;
    ports.push_back(tty.devicePath);
  }
  // The paths all begin with "/dev/", so comparing them orders the ports by name.
  std::sort(ports.begin(), ports.end(),
            [](const std::string& x, const std::string& y) { return NaturalLess(x, y); });
  return ports;
}

std::string SysfsDevices::SerialDeviceName(std::string_view text) const {
  if (IsSerialDevicePath(text)) return std::string(text);
  return "/dev/" + std::string(text);
}

bool SysfsDevices::IsSerialDevicePath(std::string_view text) const {
  return text.starts_with('/');
}

SysfsDevices::Opened SysfsDevices::Open(const std::string& path, std::string_view suffix) const {
  std::string name = path;
  if (!suffix.empty()) {
    name += '/';
    name += suffix;
  }
  const std::string node = Resolve(name);
  Opened result;
  // O_NONBLOCK also keeps the open of a serial port from waiting for a carrier signal.
  result.handle = DeviceHandle(RetryOnEintr(
      [&] { return ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  // errno still holds the reason of the failed open here; a system call placed in between could
  // overwrite it.
  if (!result.handle) result.error = MapErrno(errno);
  return result;
}

SysfsDevices::Opened SysfsDevices::SecondHandle(const DeviceHandle& first,
                                                const std::string& /*path*/) const {
  Opened result;
  if (!first) {
    result.error = DeviceError::NotFound;
    return result;
  }
  // The duplicate shares file status flags with the first, so O_NONBLOCK holds for both, and
  // changing it through one changes it for the other. Close-on-exec belongs to each descriptor and
  // must be asked for again. Closing one leaves the other usable.
  result.handle = DeviceHandle(::fcntl(Fd(first), F_DUPFD_CLOEXEC, 0));
  if (!result.handle) result.error = MapErrno(errno);
  return result;
}

NodeAccess SysfsDevices::AccessOf(const std::string& devicePath) const {
  NodeAccess access;
  struct stat node {};
  if (::stat(Resolve(devicePath).c_str(), &node) == 0 && node.st_gid != 0)
    access.group = GroupName(node.st_gid);
  // The first directory holding the rule wins, in the order of kUdevRuleDirectories. The path
  // reported is the one without the root, as it goes into a message.
  for (const std::string_view directory : kUdevRuleDirectories) {
    const std::string rule = (fs::path(directory) / kUdevRuleFile).string();
    std::error_code ec;
    if (fs::is_regular_file(Resolve(rule), ec)) {
      access.udevRule = rule;
      break;
    }
  }
  return access;
}

Message SysfsDevices::DescribeOpenError(DeviceError error, const std::string& devicePath,
                                        NodeKind kind) const {
  // The lookup runs when the message is made, not when the open failed, so it describes the node
  // as it is now.
  const NodeAccess access =
      error == DeviceError::PermissionDenied ? AccessOf(devicePath) : NodeAccess{};
  return DescribeError(error, devicePath, kind, access);
}

bool SysfsDevices::IsSameDevice(const DeviceHandle& handle, const std::string& /*heldPath*/,
                                const std::string& devicePath) const {
  if (!handle) return false;
  struct stat held {};
  struct stat named {};
  // If either side cannot be examined, for instance because the node vanished on unplugging, the
  // answer is no.
  if (::fstat(Fd(handle), &held) != 0 || ::stat(Resolve(devicePath).c_str(), &named) != 0)
    return false;
  // st_rdev means something only for device nodes. Without the S_ISCHR tests two ordinary files,
  // whose st_rdev is commonly 0, would pass as one device.
  return S_ISCHR(held.st_mode) && S_ISCHR(named.st_mode) && held.st_rdev == named.st_rdev;
}

}  // namespace kolt2::os
