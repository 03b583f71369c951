// The five functions of the stand-in CUTUSB.DLL (standin.cpp), as exports.cpp exports them under
// the maker's ordinals: each DLL compiles exports.cpp in its own calling convention, while these
// stay in the compiler's own.
#pragma once

#include <cstdint>

namespace kolt2::standin {

std::int32_t Open(std::int32_t deviceIndex);
std::int32_t Close(std::int32_t handle);
std::int32_t Write(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count);
std::int32_t Poll(std::int32_t handle, std::int32_t* outValue);
std::int32_t Read(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                  std::int32_t* count);

}  // namespace kolt2::standin
