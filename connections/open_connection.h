// Opening the connection that the list's choice and the window's ConnectionKind name, as a
// Transport for the exchange to attach.
//
// Runs on the window thread. The exchange's outstanding query is abandoned first, then any open
// serial port is closed, whatever kind is opened, so a connection over USB never leaves a serial
// port open behind it. The connection the exchange holds stays attached until the caller attaches
// the result, which closes it; only a direct USB open lets go of it before it opens (a driver
// that allows one open at a time refuses a second open of a device that is still held).
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "connections/connection_list.h"
#include "connections/usb_if.h"
#include "connections/vendor_usb.h"
#include "exchange/exchange.h"
#include "exchange/transport.h"

namespace kolt2 {

class TComm;
class TThreadComm;

// True when DSR, CTS, RING or RLSD is on. Asks for all four, in that order (2, 1, 3, 4).
bool ModemLinesActive(TThreadComm& serial);

struct ConnectionParts {
  TComm& serial;              // the window's serial component
  CommandExchange& exchange;  // the one the result is attached to
  const CUsbIF& usbIf;
  VendorUsb& vendor;
};

struct OpenTiming {
  // After a serial port was closed, and after one was opened with a live line: the port and
  // the machine behind it settle.
  std::chrono::milliseconds serialSettle{20};
  // After every write to a serial port, open or not.
  std::chrono::milliseconds serialWritePause{20};
  // Longest wait for a printer-class device to take a write.
  std::chrono::milliseconds usbWriteBound{1000};
};

enum class OpenOutcome {
  Opened,           // go on with the queries
  NoLiveModemLine,  // serial: the port opened (or not) but no modem line is on; it was closed
  NoDeviceChosen,   // direct USB: no entry selected, or it is not a direct USB device
  DeviceNotOpened,  // direct or vendor USB: the device is there but did not open; or the
                    // vendor library cannot be used at all (VendorUsbAccess::Unavailable)
};

struct OpenedConnection {
  OpenOutcome outcome = OpenOutcome::Opened;
  // What the exchange is to attach: the open connection for Opened; for NoLiveModemLine the
  // serial transport over the closed port, whose writes are dropped after their pause; null
  // otherwise (no connection).
  std::unique_ptr<Transport> transport;
  // A line to show under kNoMachineConnected: the device and why it did not open, with the
  // remedy when the system refused access (see os::DescribeError), or why the vendor library
  // cannot be used and what to do about it. Set for DeviceNotOpened, and
  // for NoLiveModemLine when the port was refused or is held by another program; empty
  // otherwise.
  Message detail;
};

// Opens the chosen connection of `kind`.
//  * SerialPort: SetDeviceName(the device system's SerialDeviceName(text)), Open, ModemLinesActive.
//  No live line:
//    Close, NoLiveModemLine. Otherwise wait serialSettle and Opened.
//  * VendorUsb: opens the vendor device index the text names (VendorIndexFromText). When the
//    library reports why a device did not open, cannot claim the one it opened, or reports that
//    it can reach no device at all (VendorUsbAccess), the result is DeviceNotOpened, with the
//    library's own line as the detail in the last case. Otherwise the transport holds the handle
//    unchecked (-1 when there is no device: it then reaches nothing); Opened.
//  * DirectUsb: the device of the selected entry. When a handle does not open, the result is
//    DeviceNotOpened; with no direct USB entry selected, NoDeviceChosen.
// For any result but Opened the caller shows kNoMachineConnected and sends no query; after
// NoLiveModemLine it also disables "Update" and "DOVOV Offset Update", as a serial port that
// shows no machine does.
OpenedConnection OpenConnection(const ConnectionParts& parts, ConnectionKind kind,
                                const ConnectionChoice& choice,
                                std::span<const ConnectionEntry> entries,
                                const OpenTiming& timing = {}, const Pause& pause = SleepPause);

}  // namespace kolt2
