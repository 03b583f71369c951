// i686: every call into the library goes through kolt2_cutusb_call, which works whether the
// function is __stdcall or __cdecl (see cutusb_call.h).
//
// kolt2_cutusb_call(function, a, b, c, d) is itself a plain __cdecl function, so the compiler
// calls it as any other. It saves the stack pointer in EBP, which both conventions preserve,
// aligns the stack to 16 bytes (what GCC-built code may assume), pushes the four argument words,
// calls the function and restores the stack pointer from EBP: whether the function took its
// arguments off (__stdcall) or left them (__cdecl), the stack is as it was. The result comes back
// in EAX, as in both conventions. All four words are pushed for every function: both conventions
// find the first argument right above the return address and the next ones above it, so a
// function of fewer arguments reads only the first words, and the rest go with the restored stack
// pointer.
#include <cstdint>

#include "connections/os/cutusb_call.h"

extern "C" std::int32_t kolt2_cutusb_call(kolt2::os::CutusbFunction function, std::uint32_t a,
                                          std::uint32_t b, std::uint32_t c, std::uint32_t d);

// On entry: the return address at 0(%esp), then function, a, b, c, d at 4 to 20; after the push
// of EBP they lie at 8(%ebp) to 24(%ebp). The name carries the underscore that 32-bit Windows
// gives every __cdecl name.
asm(R"(
        .text
        .globl  _kolt2_cutusb_call
        .def    _kolt2_cutusb_call; .scl 2; .type 32; .endef
_kolt2_cutusb_call:
        pushl   %ebp
        movl    %esp, %ebp
        andl    $-16, %esp
        pushl   24(%ebp)
        pushl   20(%ebp)
        pushl   16(%ebp)
        pushl   12(%ebp)
        call    *8(%ebp)
        movl    %ebp, %esp
        popl    %ebp
        ret
)");

namespace kolt2::os {

namespace {

std::uint32_t Word(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

std::int32_t CutusbOpen(CutusbFunction open, std::int32_t deviceIndex) {
  return kolt2_cutusb_call(open, Word(deviceIndex), 0, 0, 0);
}

std::int32_t CutusbClose(CutusbFunction close, std::int32_t handle) {
  return kolt2_cutusb_call(close, Word(handle), 0, 0, 0);
}

std::int32_t CutusbWrite(CutusbFunction write, std::int32_t handle, const std::uint8_t* bytes,
                         std::int32_t count) {
  return kolt2_cutusb_call(write, Word(handle), Word(bytes), Word(count), 0);
}

std::int32_t CutusbPoll(CutusbFunction poll, std::int32_t handle, std::int32_t* outValue) {
  return kolt2_cutusb_call(poll, Word(handle), Word(outValue), 0, 0);
}

std::int32_t CutusbRead(CutusbFunction read, std::int32_t handle, std::uint8_t* buffer,
                        std::int32_t capacity, std::int32_t* count) {
  return kolt2_cutusb_call(read, Word(handle), Word(buffer), Word(capacity), Word(count));
}

}  // namespace kolt2::os
