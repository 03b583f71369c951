// The stand-in's exports, in the calling convention that the DLL's build names in
// KOLT2_STANDIN_CALL (__stdcall or __cdecl; CMakeLists.txt here). The .def file gives them their
// ordinals and no names.
#include <cstdint>

#include "sim/os/cutusb_standin/standin.h"

extern "C" {

std::int32_t KOLT2_STANDIN_CALL StandinOpen(std::int32_t deviceIndex);
std::int32_t KOLT2_STANDIN_CALL StandinClose(std::int32_t handle);
std::int32_t KOLT2_STANDIN_CALL StandinWrite(std::int32_t handle, const std::uint8_t* bytes,
                                             std::int32_t count);
std::int32_t KOLT2_STANDIN_CALL StandinPoll(std::int32_t handle, std::int32_t* outValue);
std::int32_t KOLT2_STANDIN_CALL StandinRead(std::int32_t handle, std::uint8_t* buffer,
                                            std::int32_t capacity, std::int32_t* count);

std::int32_t KOLT2_STANDIN_CALL StandinOpen(std::int32_t deviceIndex) {
  return kolt2::standin::Open(deviceIndex);
}

std::int32_t KOLT2_STANDIN_CALL StandinClose(std::int32_t handle) {
  return kolt2::standin::Close(handle);
}

std::int32_t KOLT2_STANDIN_CALL StandinWrite(std::int32_t handle, const std::uint8_t* bytes,
                                             std::int32_t count) {
  return kolt2::standin::Write(handle, bytes, count);
}

std::int32_t KOLT2_STANDIN_CALL StandinPoll(std::int32_t handle, std::int32_t* outValue) {
  return kolt2::standin::Poll(handle, outValue);
}

std::int32_t KOLT2_STANDIN_CALL StandinRead(std::int32_t handle, std::uint8_t* buffer,
                                            std::int32_t capacity, std::int32_t* count) {
  return kolt2::standin::Read(handle, buffer, capacity, count);
}

}  // extern "C"
