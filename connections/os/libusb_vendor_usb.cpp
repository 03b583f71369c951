#include "connections/os/libusb_vendor_usb.h"

#include <libusb.h>

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "common/thread_annotations.h"
#include "connections/vendor_reply_buffer.h"

namespace kolt2 {

namespace {

// Scoped hold of a device's or the table's mutex.
using Lock = MutexLock;

struct ContextDeleter {
  void operator()(libusb_context* c) const { libusb_exit(c); }
};
struct HandleDeleter {
  void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
struct DeviceRefDeleter {
  void operator()(libusb_device* d) const { libusb_unref_device(d); }
};
struct DeviceListDeleter {
  void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
struct ConfigDeleter {
  void operator()(libusb_config_descriptor* c) const { libusb_free_config_descriptor(c); }
};
using ContextPtr = std::unique_ptr<libusb_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<libusb_device_handle, HandleDeleter>;
using DeviceRef = std::unique_ptr<libusb_device, DeviceRefDeleter>;
using DeviceListPtr = std::unique_ptr<libusb_device*, DeviceListDeleter>;
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

struct BulkPair {
  int interfaceNumber = 0;
  int altSetting = 0;
  std::uint8_t in = 0;
  std::uint8_t out = 0;
};

// libusb's result codes as the connections subsystem names failures; the one place they are
// mapped.
DeviceError MapLibusbError(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return DeviceError::None;
    case LIBUSB_ERROR_ACCESS:
      return DeviceError::PermissionDenied;
    case LIBUSB_ERROR_BUSY:
      return DeviceError::Busy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return DeviceError::NotFound;
    default:
      return DeviceError::Other;
  }
}

// The usbfs node libusb opens for a device on Linux, as a user sees it in /dev.
std::string NodePath(libusb_device* device) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u",
                static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)));
  return path;
}

// The first interface setting with both a bulk IN and a bulk OUT endpoint.
std::optional<BulkPair> FindBulkPair(libusb_device* device) {
  libusb_config_descriptor* raw = nullptr;
  if (libusb_get_active_config_descriptor(device, &raw) != 0 &&
      libusb_get_config_descriptor(device, 0, &raw) != 0)
    return std::nullopt;
  const ConfigPtr config(raw);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& setting = interface.altsetting[a];
      std::optional<std::uint8_t> in, out;
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = setting.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          if (!in) in = ep.bEndpointAddress;
        } else if (!out) {
          out = ep.bEndpointAddress;
        }
      }
      if (in && out)
        return BulkPair{setting.bInterfaceNumber, setting.bAlternateSetting, *in, *out};
    }
  }
  return std::nullopt;
}

// One opened device, claimed on its first transfer. Shared by every handle on it; the claim ends
// (and a detached kernel driver comes back) when the last handle is closed and no operation is
// still running.
class Device {
 public:
  Device(DeviceRef device, HandlePtr handle, BulkPair endpoints)
      : device_(std::move(device)), handle_(std::move(handle)), endpoints_(endpoints) {}
  ~Device() {
    // With auto-detach on, releasing the interface attaches the kernel driver again.
    Lock lock(claimMutex_);
    if (claimed_) libusb_release_interface(handle_.get(), endpoints_.interfaceNumber);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Claims the interface on first use rather than at open: the connection list opens every
  // device just to list it, and claiming there would detach the kernel's printer driver from
  // under a direct USB connection to the same cutter. Both transfer directions call this, and a
  // Connect calls Claim to learn before its first query whether the device can be used.
  bool EnsureClaimed() { return Claim() == LIBUSB_SUCCESS; }

  // LIBUSB_SUCCESS once claimed (also when it was already), otherwise libusb's error code.
  int Claim() {
    Lock lock(claimMutex_);
    if (claimed_) return LIBUSB_SUCCESS;
    // Not every platform can detach kernel drivers; the claim below then tells whether we may.
    libusb_set_auto_detach_kernel_driver(handle_.get(), 1);
    if (const int r = libusb_claim_interface(handle_.get(), endpoints_.interfaceNumber); r != 0)
      return r;
    claimed_ = true;
    if (endpoints_.altSetting == 0) return LIBUSB_SUCCESS;
    return libusb_set_interface_alt_setting(handle_.get(), endpoints_.interfaceNumber,
                                            endpoints_.altSetting);
  }

  libusb_device* UsbDevice() const { return device_.get(); }

  std::int32_t Write(const std::uint8_t* bytes, std::int32_t count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return -1;
    if (count == 0) return 0;
    if (!EnsureClaimed()) return -1;
    Lock lock(writeMutex_);
    int sent = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    const int r =
        libusb_bulk_transfer(handle_.get(), endpoints_.out, const_cast<std::uint8_t*>(bytes), count,
                             &sent, LibusbVendorUsb::kWriteTimeoutMs);
    // Callers take any result that is not negative as every byte sent (vendor_usb.h), so a
    // transfer that timed out part way is a failure here.
    if (r == 0 && sent == count) return sent;
    return r < 0 ? r : -1;
  }

  std::int32_t Poll(std::int32_t* outValue) {
    if (!EnsureClaimed()) return -1;
    Lock lock(readMutex_);
    const std::int32_t n = buffer_.Poll([&](std::uint8_t* data, std::int32_t size) {
      int got = 0;
      const int r = libusb_bulk_transfer(handle_.get(), endpoints_.in, data, size, &got,
                                         LibusbVendorUsb::kPollTimeoutMs);
      // A time-out may still have brought part of a reply.
      if (r != 0 && r != LIBUSB_ERROR_TIMEOUT) return -1;
      return got;
    });
    if (n >= 0 && outValue != nullptr) *outValue = n;
    return n;
  }

  std::int32_t Read(std::uint8_t* buffer, std::int32_t capacity, std::int32_t* count) {
    Lock lock(readMutex_);
    return buffer_.Take(buffer, capacity, count);
  }

 private:
  DeviceRef device_;
  HandlePtr handle_;
  const BulkPair endpoints_;
  Mutex claimMutex_;
  bool claimed_ KOLT2_GUARDED_BY(claimMutex_) = false;
  Mutex writeMutex_;  // one OUT transfer at a time
  Mutex readMutex_;   // one IN transfer or read at a time, and the buffer
  VendorReplyBuffer buffer_ KOLT2_GUARDED_BY(readMutex_);
};

}  // namespace

struct LibusbVendorUsb::State {
  // Opens are serialised among themselves; the table lock is held only for look-ups, so a
  // reader's poll never waits for a slow open.
  Mutex openMutex;
  ContextPtr context KOLT2_GUARDED_BY(openMutex);  // declared first: outlives every device

  Mutex tableMutex;
  std::map<std::int32_t, std::shared_ptr<Device>> handles KOLT2_GUARDED_BY(tableMutex);
  std::int32_t nextHandle KOLT2_GUARDED_BY(tableMutex) = 1;
  // Why the latest open of a device index failed although the device was there.
  std::map<std::int32_t, VendorRefusal> refusals KOLT2_GUARDED_BY(tableMutex);

  void SetRefusal(std::int32_t deviceIndex, std::optional<VendorRefusal> refusal) {
    Lock lock(tableMutex);
    if (refusal) {
      refusals[deviceIndex] = std::move(*refusal);
    } else {
      refusals.erase(deviceIndex);
    }
  }

  std::shared_ptr<Device> Find(std::int32_t handle) {
    if (handle <= 0) return nullptr;
    Lock lock(tableMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second;
  }

  std::shared_ptr<Device> OpenShared(libusb_device* usbDevice) {
    Lock lock(tableMutex);
    for (const auto& [h, device] : handles)
      if (device->UsbDevice() == usbDevice) return device;
    return nullptr;
  }

  std::int32_t Insert(std::shared_ptr<Device> device) {
    Lock lock(tableMutex);
    while (handles.count(nextHandle) != 0) Advance();
    const std::int32_t handle = nextHandle;
    handles.emplace(handle, std::move(device));
    Advance();
    return handle;
  }

  void Advance() KOLT2_REQUIRES(tableMutex) {
    nextHandle = nextHandle == std::numeric_limits<std::int32_t>::max() ? 1 : nextHandle + 1;
  }
};

LibusbVendorUsb::LibusbVendorUsb() : state_(std::make_unique<State>()) {}

LibusbVendorUsb::~LibusbVendorUsb() {
  // Devices first, then the context they belong to.
  {
    Lock lock(state_->tableMutex);
    state_->handles.clear();
  }
  Lock lock(state_->openMutex);
  state_->context.reset();
}

std::int32_t LibusbVendorUsb::VendorUsbOpen(std::int32_t deviceIndex) {
  if (deviceIndex < 0) return -1;
  State& s = *state_;
  Lock lock(s.openMutex);
  s.SetRefusal(deviceIndex, std::nullopt);
  if (!s.context) {
    // Tried again on every open: a machine without a USB bus (a container) just has no devices.
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) return -1;
    s.context.reset(raw);
  }

  libusb_device** rawList = nullptr;
  const ssize_t n = libusb_get_device_list(s.context.get(), &rawList);
  if (n < 0) return -1;
  const DeviceListPtr list(rawList);

  libusb_device* match = nullptr;
  std::int32_t seen = 0;
  for (ssize_t i = 0; i < n && match == nullptr; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list.get()[i], &descriptor) != 0) continue;
    if (descriptor.idVendor != kVendorId) continue;
    if (seen++ == deviceIndex) match = list.get()[i];
  }
  if (match == nullptr) return -1;

  if (auto shared = s.OpenShared(match)) return s.Insert(std::move(shared));

  const auto endpoints = FindBulkPair(match);
  if (!endpoints) return -1;
  libusb_device_handle* rawHandle = nullptr;
  if (const int r = libusb_open(match, &rawHandle); r != 0) {
    s.SetRefusal(deviceIndex, VendorRefusal{MapLibusbError(r), NodePath(match)});
    return -1;
  }
  auto device = std::make_shared<Device>(DeviceRef(libusb_ref_device(match)), HandlePtr(rawHandle),
                                         *endpoints);
  return s.Insert(std::move(device));
}

std::int32_t LibusbVendorUsb::VendorUsbClose(std::int32_t handle) {
  std::shared_ptr<Device> device;
  {
    Lock lock(state_->tableMutex);
    const auto it = state_->handles.find(handle);
    if (it == state_->handles.end()) return -1;
    device = std::move(it->second);
    state_->handles.erase(it);
  }
  // The claim ends here unless another handle or a running operation still holds the device.
  device.reset();
  return 0;
}

std::int32_t LibusbVendorUsb::VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                                             std::int32_t count) {
  const auto device = state_->Find(handle);
  return device ? device->Write(bytes, count) : -1;
}

std::int32_t LibusbVendorUsb::VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) {
  const auto device = state_->Find(handle);
  return device ? device->Poll(outValue) : -1;
}

std::int32_t LibusbVendorUsb::VendorUsbRead(std::int32_t handle, std::uint8_t* buffer,
                                            std::int32_t capacity, std::int32_t* count) {
  const auto device = state_->Find(handle);
  return device ? device->Read(buffer, capacity, count) : -1;
}

std::optional<VendorRefusal> LibusbVendorUsb::OpenRefusal(std::int32_t deviceIndex) const {
  Lock lock(state_->tableMutex);
  const auto it = state_->refusals.find(deviceIndex);
  if (it == state_->refusals.end()) return std::nullopt;
  return it->second;
}

std::optional<VendorRefusal> LibusbVendorUsb::Claim(std::int32_t handle) {
  const auto device = state_->Find(handle);
  if (!device) return VendorRefusal{DeviceError::NotFound, {}};
  const int r = device->Claim();
  if (r == LIBUSB_SUCCESS) return std::nullopt;
  return VendorRefusal{MapLibusbError(r), NodePath(device->UsbDevice())};
}

}  // namespace kolt2
