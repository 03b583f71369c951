// Operating-system handles in portable code.
//
// Portable headers name no OS type. A handle travels as NativeHandle, an integer wide enough for
// a POSIX file descriptor and for a Windows HANDLE; -1 is "none" on both (it is the invalid
// descriptor and INVALID_HANDLE_VALUE). Only an OS back-end (a file under some os/ folder) makes
// or uses the value inside.
#pragma once

#include <cstdint>
#include <utility>

namespace kolt2 {

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An open handle on a device, owned: closed exactly once, on destruction or reset. Closing is
// done by the OS back-end (common/os/native_handle_*.cpp).
class DeviceHandle {
 public:
  DeviceHandle() = default;
  explicit DeviceHandle(NativeHandle handle) noexcept : handle_(handle) {}
  DeviceHandle(DeviceHandle&& other) noexcept : handle_(other.release()) {}
  DeviceHandle& operator=(DeviceHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  ~DeviceHandle() { reset(); }

  NativeHandle get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kNoHandle; }
  explicit operator bool() const noexcept { return valid(); }

  NativeHandle release() noexcept { return std::exchange(handle_, kNoHandle); }
  void reset(NativeHandle handle = kNoHandle) noexcept;

 private:
  NativeHandle handle_ = kNoHandle;
};

// Something a thread can wait on until input is there for it to take: a descriptor that polls
// readable on Linux, an event (or file) handle that becomes signalled on Windows. Not owned:
// whoever hands one out keeps it open while it is waited on.
struct Waitable {
  NativeHandle handle = kNoHandle;

  bool valid() const noexcept { return handle != kNoHandle; }
};

}  // namespace kolt2
