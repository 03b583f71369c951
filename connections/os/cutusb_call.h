// The calls into the maker's USB library (cutusb_library.h), through the addresses that
// GetProcAddress gave for its five functions.
//
// The maker does not say which calling convention the functions use, and on 32-bit x86 the two a
// DLL may use differ in who takes the arguments off the stack: a __stdcall function does it as it
// returns, a __cdecl function leaves it to its caller. Calling with the wrong one leaves the stack
// pointer off by the arguments' size after every call, which wrecks the caller's locals or its
// return. So on i686 every call goes through a small shim (cutusb_call_i686.cpp) that keeps the
// stack pointer in a register that both conventions preserve and puts it back after the call,
// whatever the function took off: either convention works. x86_64 has one convention, and there
// the calls are plain calls (cutusb_call_x86_64.cpp). The build picks the file.
//
// Each function calls `function` with the arguments given and returns its result; `function` must
// be the library's function of that name.
#pragma once

#include <cstdint>

namespace kolt2::os {

// A function of the library as the loader keeps it: GetProcAddress's address, cast.
using CutusbFunction = void (*)();

std::int32_t CutusbOpen(CutusbFunction open, std::int32_t deviceIndex);
std::int32_t CutusbClose(CutusbFunction close, std::int32_t handle);
std::int32_t CutusbWrite(CutusbFunction write, std::int32_t handle, const std::uint8_t* bytes,
                         std::int32_t count);
std::int32_t CutusbPoll(CutusbFunction poll, std::int32_t handle, std::int32_t* outValue);
std::int32_t CutusbRead(CutusbFunction read, std::int32_t handle, std::uint8_t* buffer,
                        std::int32_t capacity, std::int32_t* count);

}  // namespace kolt2::os
