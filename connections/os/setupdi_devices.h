// The Windows implementation of the device seam (device_system.h): the device setup interface
// for the USB printer-class interfaces, the registry for the serial ports, CreateFileA for
// opening.
//
// Paths handed in and out are what the system gives: a printer-class interface path
// ("\\?\usb#vid_7c2a&pid_0001#...#{28d78fad-...}") and a serial device name ("\\.\COM12").
// Everything is opened for overlapped I/O, so that the printer port can bound each read and
// write (printer_port_win32.cpp).
//
// This header names no Windows type: <windows.h> stays inside the .cpp. Error codes travel as
// the unsigned 32-bit values GetLastError returns, mapped to DeviceError in one place
// (MapWin32Error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_error.h"
#include "connections/os/device_system.h"

namespace kolt2::os {

// Where the system lists its serial ports, under HKEY_LOCAL_MACHINE: one value per port, its data
// the port's name ("COM3").
inline constexpr std::string_view kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// What a device name starts with in the system's device namespace; "COM12" opens as "\\.\COM12".
inline constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// Interface indexes the printer-class enumeration visits at most, so that a setup interface that
// never reports the end cannot hold the window thread.
inline constexpr int kMaxPrinterInterfaces = 127;

// Serial port names longer than this (in bytes, their zero included) are not listed: no port
// name is that long, and the bound keeps what is read from the registry small.
inline constexpr std::uint32_t kMaxSerialNameData = 256;

// The one place where a Win32 error of a failed open becomes a DeviceError. For a printer-class
// interface, whose device the system opens to every user, ERROR_ACCESS_DENIED means another open
// of the device holds it: Busy. Refusals that name a missing right are PermissionDenied.
DeviceError MapWin32Error(std::uint32_t error);

// The vendor and product id as a printer-class interface path spells them: the 4 characters that
// begin 4 after the first "vid" (past "vid" and its separator), and likewise after the first
// "pid". Exact case: a path that has only "VID" has no vendor id here. An id is empty when its
// marker is missing or fewer than 4 characters follow the separator.
struct PathIds {
  std::string vendorId;
  std::string productId;

  bool operator==(const PathIds&) const = default;
};
PathIds IdsFromInterfacePath(std::string_view path);

// One line a Windows user can act on, naming the device and why it did not open. Empty for
// DeviceError::None.
Message DescribeWin32Error(DeviceError error, std::string_view devicePath, NodeKind kind);

// The text as the system's device name: kDeviceNamespace + text, unless the text starts with it.
std::string DeviceNamespaceName(std::string_view text);

class SetupDiDevices : public DeviceSystem {
 public:
  // serialKey: the key under HKEY_LOCAL_MACHINE whose values are the serial ports (tests point it
  // elsewhere).
  explicit SetupDiDevices(std::string serialKey = std::string(kSerialCommKey));

  // ---- DeviceSystem ----

  // The present interfaces of GUID_DEVINTERFACE_USBPRINT, in the setup interface's order (at most
  // kMaxPrinterInterfaces indexes). An interface whose data or detail cannot be read is left out
  // and the enumeration goes on. The ids come from the path (IdsFromInterfacePath); the port
  // number is the low byte of the interface key's "Port Number" value, when it can be read.
  // nullopt when the set of interfaces cannot be had at all.
  std::optional<std::vector<PrinterInterface>> PrinterInterfaces() const override;
  // The data of each value under the serial key, as text, in the order the registry enumerates
  // them. None when the key cannot be opened; a value that cannot be read, or whose data is
  // longer than kMaxSerialNameData, is left out.
  std::vector<std::string> SerialPorts() const override;
  // DeviceNamespaceName.
  std::string SerialDeviceName(std::string_view text) const override;
  // The text starts with kDeviceNamespace.
  bool IsSerialDevicePath(std::string_view text) const override;
  // CreateFileA for reading and writing, shared for reading and writing, overlapped. A non-empty
  // suffix is joined with a backslash.
  Opened Open(const std::string& path, std::string_view suffix = {}) const override;
  // DuplicateHandle: the same open of the same device. A second open by name could be refused by
  // a driver that allows one open at a time, and could reach another device that took the name
  // over; the duplicate is overlapped like the first.
  Opened SecondHandle(const DeviceHandle& first, const std::string& path) const override;
  // The two paths, without regard to case. An interface path carries the device's instance, so a
  // device plugged in again, or another one, gets another path.
  bool IsSameDevice(const DeviceHandle& held, const std::string& heldPath,
                    const std::string& path) const override;
  // DescribeWin32Error.
  Message DescribeOpenError(DeviceError error, const std::string& path,
                            NodeKind kind) const override;

 private:
  std::string serialKey_;
};

}  // namespace kolt2::os
