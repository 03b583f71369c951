// Fake devices for the connections tests: a temporary directory laid out like /sys and /dev,
// ptys standing in for printer-class device nodes, and a vendor USB library with scripted
// devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "connections/os/device_tree.h"
#include "connections/vendor_access.h"
#include "connections/vendor_usb.h"

namespace kolt2::test {

// A pty whose slave stands in for /dev/usb/lpN or a serial port. The slave is kept open here in
// raw mode, so bytes queued for it wait until the code under test reads them.
class FakeDeviceNode {
 public:
  FakeDeviceNode();
  const std::string& SlavePath() const { return slavePath_; }
  int KeeperFd() const { return keeper_.get(); }
  // Queues bytes that the next read of the device returns.
  void Queue(std::string_view bytes);
  // Everything written to the device so far, without waiting.
  std::string Received();
  // Descriptors of this process, other than the keeper, open on the device.
  int OpenCount() const;

 private:
  UniqueFd master_;
  UniqueFd keeper_;
  std::string slavePath_;
};

// A directory tree that the DeviceTree layer is pointed at.
class FakeRoot {
 public:
  FakeRoot();
  ~FakeRoot();
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::string& Path() const { return root_; }

  // /sys/class/usbmisc/<name> whose interface belongs to a USB device with these attributes,
  // laid out as sysfs does: <usb device>/<interface>/usbmisc/<name>, device -> <interface>.
  void AddUsbmisc(std::string_view name, std::string_view idVendor, std::string_view idProduct,
                  std::string_view devpath);
  void RemoveUsbmisc(std::string_view name);
  void RemoveUsbmiscClass();
  // A device node (e.g. "/dev/usb/lp0") as a link to target (e.g. a pty slave).
  void LinkNode(std::string_view devicePath, const std::string& target);
  // A regular file at a path below the root.
  void MakeFile(std::string_view path);
  // /sys/class/tty/<name>; with a driver name it has a device bound to that driver, without one
  // it is a virtual tty. A type (serial_core's UART type, "0" for PORT_UNKNOWN) is written to
  // its "type" attribute; without one the tty has none, as ttys outside serial_core have.
  void AddTty(std::string_view name, std::string_view driver, std::string_view type = {});

 private:
  std::filesystem::path At(std::string_view path) const;
  std::string root_;
  int nextBus_ = 1;
};

// The layer over a fake root, with what a pty cannot show: usblp's one-open-at-a-time rule, when
// singleOpen is set: opening a node that a descriptor of this process (other than the nodes'
// keepers) already holds fails with Busy.
class FakeDeviceTree : public os::DeviceTree {
 public:
  explicit FakeDeviceTree(const FakeRoot& root) : DeviceTree(root.Path()) {}

  bool singleOpen = false;
  std::set<int> keepers;

  Opened Open(const std::string& devicePath) const override;
};

// The vendor USB library with devices at chosen indexes. Handles are 100 + index. Every call is
// logged, in order, into the log it is given.
class FakeVendorUsb : public VendorUsb {
 public:
  FakeVendorUsb(std::set<std::int32_t> present, std::vector<std::string>& log)
      : devices(std::move(present)), log_(log) {}

  std::set<std::int32_t> devices;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t, const std::uint8_t*, std::int32_t) override {
    return -1;
  }
  std::int32_t VendorUsbPoll(std::int32_t, std::int32_t*) override { return -1; }
  std::int32_t VendorUsbRead(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t*) override {
    return -1;
  }

 private:
  std::vector<std::string>& log_;
};

// A vendor library that tells why devices did not open (VendorUsbAccess), in front of another
// one that does the work. An open of an index in refusedOpens gives -1 without reaching the
// inner library, and OpenRefusal reports the entry; a Claim of a handle opened at an index in
// refusedClaims is refused with that entry. Everything else is passed on. Configure before use;
// the members may then be called from any thread.
class RefusingVendorUsb final : public VendorUsb, public VendorUsbAccess {
 public:
  explicit RefusingVendorUsb(VendorUsb& inner) : inner_(inner) {}

  std::map<std::int32_t, VendorRefusal> refusedOpens;
  std::map<std::int32_t, VendorRefusal> refusedClaims;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override {
    return inner_.VendorUsbWrite(handle, bytes, count);
  }
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override {
    return inner_.VendorUsbPoll(handle, outValue);
  }
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override {
    return inner_.VendorUsbRead(handle, buffer, capacity, count);
  }

  std::optional<VendorRefusal> OpenRefusal(std::int32_t deviceIndex) const override;
  std::optional<VendorRefusal> Claim(std::int32_t handle) override;
  // The handles Claim was asked about, in order.
  std::vector<std::int32_t> Claims() const;

 private:
  VendorUsb& inner_;
  mutable std::mutex mutex_;
  std::map<std::int32_t, std::int32_t> indexOf_;  // open handle -> device index
  std::vector<std::int32_t> claims_;
};

// True when fd is open on the device at path (same character device).
bool RefersTo(int fd, const std::string& path);

}  // namespace kolt2::test
