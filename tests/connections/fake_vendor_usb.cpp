/*
 * Stands in for a vendor USB library, either scripted or placed in front of another. In the
 * refusing one, open records the index behind each handle, close drops it, and Claim goes from
 * handle to index to find a scripted refusal.
 */
#include "tests/connections/fake_vendor_usb.h"

namespace kolt2::test {

// ---------------------------------------------------------------- FakeVendorUsb

std::int32_t FakeVendorUsb::VendorUsbOpen(std::int32_t deviceIndex) {
  log_.push_back("open " + std::to_string(deviceIndex));
  // No open state is kept: with index 2 present, each open gives 102, even before a close.
  return devices.count(deviceIndex) != 0 ? 100 + deviceIndex : -1;
}

std::int32_t FakeVendorUsb::VendorUsbClose(std::int32_t handle) {
  log_.push_back("close " + std::to_string(handle));
  return 0;
}

// ---------------------------------------------------------------- RefusingVendorUsb

std::int32_t RefusingVendorUsb::VendorUsbOpen(std::int32_t deviceIndex) {
  if (unavailable || refusedOpens.count(deviceIndex) != 0) return -1;
  const std::int32_t handle = inner_.VendorUsbOpen(deviceIndex);
  if (handle != -1) {
    std::lock_guard lock(mutex_);
    indexOf_[handle] = deviceIndex;
  }
  return handle;
}

std::int32_t RefusingVendorUsb::VendorUsbClose(std::int32_t handle) {
  {
    // Forgotten before the inner close, which may free the number for another thread's open;
    // erasing afterwards could drop that new entry.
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
  claims_.push_back(handle);
  const auto index = indexOf_.find(handle);
  // A handle not open here is refused with an empty path; nullopt below means the claim is
  // granted.
  if (index == indexOf_.end()) return VendorRefusal{DeviceError::NotFound, {}};
  const auto it = refusedClaims.find(index->second);
  if (it == refusedClaims.end()) return std::nullopt;
  return it->second;
}

std::vector<std::int32_t> RefusingVendorUsb::Claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

}  // namespace kolt2::test
