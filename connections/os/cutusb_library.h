// The maker's USB access library on Windows: CUTUSB.DLL, loaded at run time, as the tool's
// VendorUsb (vendor_usb.h).
//
// Loading. LoadLibraryExA(kCutusbFileName) with LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32: the library is taken from the program's own folder, then from the
// system folder (SysWOW64 for a 32-bit program on 64-bit Windows), never from the current folder
// or PATH, so that a CUTUSB.DLL planted in a working folder never runs. Windows 7 and Vista
// without the loader update that brought those flags refuse them (ERROR_INVALID_PARAMETER); there
// the library is loaded by its full path from the first of the same two folders that holds it,
// never by its bare name. The five functions are bound by ordinal alone (kCutusbOrdinals): 9
// open, 4 close, 2 write, 8 poll, 3 read, each taking and returning signed 32-bit integers. The
// maker documents no calling convention; the calls go through cutusb_call.h, which works with a
// __stdcall and a __cdecl library alike. The library is loaded when the object is made and
// unloaded when it goes; while it could not be loaded, every VendorUsbOpen tries again, so that a
// library installed while the program runs is found at the next list refresh.
//
// A library that is not there, or lacks one of the five ordinals, or cannot be loaded, reaches no
// device: every VendorUsbOpen returns -1, and Unavailable() says why in one line that names
// CUTUSB.DLL and the folders it is looked for in, and what to do.
//
// Handles. Only a handle the library's open gave and that has not been closed since reaches the
// library. Handle -1, any other handle, and the handle of an open that has been closed get a
// negative result here, without a call into the library; so do a negative device index, a
// negative count, a missing buffer and a missing count pointer. A poll without an out-value
// gets one of ours, as the library may store into it. If the library hands out one handle value
// for two opens, it takes two closes here as well.
//
// As VendorUsbAccess: the library reports nothing about refused devices (OpenRefusal is always
// nullopt) and has no claim apart from its open (Claim accepts every open handle).
//
// Threads: any member may be called from any thread. Calls into the library on one handle are
// serialised per direction: one write at a time, and one poll or read at a time, so a write on
// the window thread may overlap a poll or read of the same handle on the reader thread, as the
// maker's contract allows, and nothing else overlaps on a handle. A handle closed while a call on
// it is still in the library is closed in the library only once that call has returned. Opens
// (and the loading they may retry) are serialised among themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connections/vendor_access.h"
#include "connections/vendor_usb.h"

namespace kolt2 {

inline constexpr std::string_view kCutusbFileName = "CUTUSB.DLL";

// The ordinals of the five functions, in the order open, close, write, poll, read.
struct CutusbOrdinals {
  int open = 9;
  int close = 4;
  int write = 2;
  int poll = 8;
  int read = 3;
};
inline constexpr CutusbOrdinals kCutusbOrdinals{};

// The first way the library is looked for: LoadLibraryExA(fileName, nullptr, searchFlags),
// returning the module and leaving the system's error code. Tests put one in its place that fails
// as an older system fails.
using CutusbSearchingLoad = void* (*)(const char* fileName, std::uint32_t searchFlags);

class CutusbLibrary final : public VendorUsb, public VendorUsbAccess {
 public:
  // searchingLoad: nullptr for LoadLibraryExA.
  explicit CutusbLibrary(CutusbSearchingLoad searchingLoad = nullptr);
  // Closes the handles still open in the library, then unloads it. No call may be running.
  ~CutusbLibrary() override;
  CutusbLibrary(const CutusbLibrary&) = delete;
  CutusbLibrary& operator=(const CutusbLibrary&) = delete;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override;
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override;
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override;

  std::optional<VendorRefusal> OpenRefusal(std::int32_t deviceIndex) const override;
  std::optional<VendorRefusal> Claim(std::int32_t handle) override;
  std::optional<std::string> Unavailable() const override;

  // Where the library was loaded from; empty while it is not loaded.
  std::string LoadedFrom() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kolt2
