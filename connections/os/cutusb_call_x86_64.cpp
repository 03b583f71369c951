// x86_64: one calling convention, so each call is a plain call through the function's own type.
#include "connections/os/cutusb_call.h"

namespace kolt2::os {

namespace {

template <typename Function>
Function As(CutusbFunction function) {
  // From void(*)(), the one function type that converts to any other without a warning.
  return reinterpret_cast<Function>(function);
}

}  // namespace

std::int32_t CutusbOpen(CutusbFunction open, std::int32_t deviceIndex) {
  return As<std::int32_t (*)(std::int32_t)>(open)(deviceIndex);
}

std::int32_t CutusbClose(CutusbFunction close, std::int32_t handle) {
  return As<std::int32_t (*)(std::int32_t)>(close)(handle);
}

std::int32_t CutusbWrite(CutusbFunction write, std::int32_t handle, const std::uint8_t* bytes,
                         std::int32_t count) {
  return As<std::int32_t (*)(std::int32_t, const std::uint8_t*, std::int32_t)>(write)(handle, bytes,
                                                                                      count);
}

std::int32_t CutusbPoll(CutusbFunction poll, std::int32_t handle, std::int32_t* outValue) {
  return As<std::int32_t (*)(std::int32_t, std::int32_t*)>(poll)(handle, outValue);
}

std::int32_t CutusbRead(CutusbFunction read, std::int32_t handle, std::uint8_t* buffer,
                        std::int32_t capacity, std::int32_t* count) {
  return As<std::int32_t (*)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t*)>(read)(
      handle, buffer, capacity, count);
}

}  // namespace kolt2::os
