#include <windows.h>

#include "common/native_handle.h"

namespace kolt2 {

void DeviceHandle::reset(NativeHandle handle) noexcept {
  const NativeHandle old = std::exchange(handle_, handle);
  // A HANDLE travels as its integer value; -1 is INVALID_HANDLE_VALUE. Nothing can be done about
  // a failed CloseHandle: the handle is not ours any more either way.
  if (old != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(old));
}

}  // namespace kolt2
