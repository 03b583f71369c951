#include <unistd.h>

#include "common/native_handle.h"

namespace kolt2 {

void DeviceHandle::reset(NativeHandle handle) noexcept {
  const NativeHandle old = std::exchange(handle_, handle);
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (old != kNoHandle) ::close(static_cast<int>(old));
}

}  // namespace kolt2
