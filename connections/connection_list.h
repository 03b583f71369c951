// The connection list: every machine the tool can reach, rebuilt from scratch each time the
// user drops the list down, and the rules that turn a choice in it into a ConnectionKind.
//
// Entries stand in a fixed order: probed direct USB devices (named by the model they report),
// serial ports, then the vendor USB devices "ORV USB0" to "ORV USB3". Each entry carries the
// device it stands for, so a device that got no entry does not shift the ones after it.
//
// Everything here runs on the window thread. The probe blocks it: at least ProbeTiming::
// replyPause per direct USB device, and never longer than the write and read bounds on top.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connections/os/device_system.h"
#include "connections/usb_if.h"
#include "connections/vendor_usb.h"
#include "exchange/exchange.h"

namespace kolt2 {

// The kind of a connection, as data: what the list's selection rules decide and the window keeps
// in its field (the numbers are part of the window's state). Opening a connection turns it into a
// Transport of that kind; nothing else switches over it.
enum class ConnectionKind : std::int32_t { SerialPort = 0, VendorUsb = 1, DirectUsb = 2 };

// The messages the tool shows in a modal box with one OK button.
inline constexpr std::string_view kErrorReadHandle = "Error Read Handle";
inline constexpr std::string_view kErrorWriteHandle = "Error Write Handle";
inline constexpr std::string_view kNoMachineConnected = "No Machine Connected";

// The text of a vendor USB entry before its index.
inline constexpr std::string_view kVendorEntryPrefix = "ORV USB";
// Vendor device indexes the list offers.
inline constexpr std::int32_t kVendorEntryCount = 4;

struct ConnectionEntry {
  std::string text;
  ConnectionKind kind = ConnectionKind::DirectUsb;
  // DirectUsb: the CUsbIF index; VendorUsb: the vendor device index; SerialPort: -1.
  std::int32_t deviceIndex = -1;

  bool operator==(const ConnectionEntry&) const = default;
};

// What the list's widget shows now: its text (an entry's, or what the user typed) and the index
// of the selected entry. The widget must report -1 once the user edits the text, so that a typed
// "COM5" is not taken for the entry that was selected before.
struct ConnectionChoice {
  std::string text;
  std::int32_t selectedIndex = -1;
};

// A fixed pause of the protocol. Tests inject one that records instead of sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;
void SleepPause(std::chrono::milliseconds duration);

// A problem with a device that the user is told about. message is one of the texts above;
// detail says what the system reported, for a user who wants to act on it (may be empty).
// The callback may block (a modal message box); the probe goes on after it returns.
struct ProbeFault {
  std::string_view message;
  std::string detail;
};
using ProbeFaultReport = std::function<void(const ProbeFault&)>;

struct ProbeTiming {
  std::chrono::milliseconds replyPause{100};  // after the identity query, before the read
  std::chrono::milliseconds readBound{500};   // longest wait for the reply after the pause
  std::chrono::milliseconds writeBound{500};  // longest wait for the device to take the query
};

// The read and write handle of one direct USB device. Some drivers allow one open of a device at
// a time, so the write handle is the device system's second handle on the read handle's device;
// only when the read handle could not be opened is the device opened a second time for writing.
struct DeviceHandles {
  os::DeviceSystem::Opened read;
  os::DeviceSystem::Opened write;
};
DeviceHandles OpenReadWrite(const CUsbIF& usbIf, std::int32_t index);

// What the list is rebuilt from. exchange is the one the window sends through: when it holds a
// direct USB connection to a device, that device is probed through the connection's own
// transport (after the exchange dropped any outstanding query), because a driver that allows one
// open at a time would refuse a second one and the device would vanish from the list while it is
// connected.
struct ConnectionSources {
  CUsbIF& usbIf;
  VendorUsb& vendor;
  CommandExchange* exchange = nullptr;
};

// Runs FindDevices, then asks each device for its identity ("\x1B.R4:\r\n", written within
// writeBound), waits replyPause, reads once through the printer-class transport (at most 256
// bytes, waiting at most readBound) and lists the model name; an empty one too. A device whose read
// handle does not open is reported with kErrorReadHandle; one whose write handle does not open with
// kErrorWriteHandle, and it gets no entry. Every handle the probe opened is closed when the
// device's probe ends.
std::vector<ConnectionEntry> ProbeDirectUsbDevices(const ConnectionSources& sources,
                                                   const ProbeFaultReport& report,
                                                   const ProbeTiming& timing, const Pause& pause);

// Serial port entries: the device system's serial ports, in its order.
std::vector<ConnectionEntry> SerialPortEntries(const os::DeviceSystem& devices);

// "ORV USB" + index for each index 0..3 at which the vendor library opens a device; each
// handle is closed again at once. A device the library found but was refused access to
// (VendorUsbAccess::OpenRefusal) is listed too, so that a Connect can tell the user why.
std::vector<ConnectionEntry> VendorUsbEntries(VendorUsb& vendor);

// The whole list, in order: direct USB, serial, vendor USB.
std::vector<ConnectionEntry> RefreshConnectionList(const ConnectionSources& sources,
                                                   const ProbeFaultReport& report,
                                                   const ProbeTiming& timing = {},
                                                   const Pause& pause = SleepPause);

// The selection rules, tried in order; the first that holds decides:
//  1. an entry is selected                                  -> the kind it was listed with (by
//     position alone, whatever its text says)
//  2. the text contains "COM" (exact case) or is a serial device path (on Linux: starts with "/",
//     on Windows with "\\.\", see DeviceSystem::IsSerialDevicePath) -> SerialPort
//  3. the text contains "ORV USB" (exact case)              -> VendorUsb
//  otherwise the current kind is kept. "Connect" is enabled whatever the outcome. Rules 2 and 3
//  are for text the user typed.
ConnectionKind SelectConnectionKind(ConnectionKind current, const ConnectionChoice& choice,
                                    std::span<const ConnectionEntry> entries,
                                    const os::DeviceSystem& devices);

// The vendor device index a text names: the decimal number right after "ORV USB"; 0 when the
// text holds no such number (a typed "ORV USB").
std::int32_t VendorIndexFromText(std::string_view text);

}  // namespace kolt2
