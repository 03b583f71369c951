// Opening the connection that the list's choice and the exchange's ConnectionKind name.
//
// Runs on the window thread. Any open serial port is closed first, whatever kind is opened, so a
// connection over USB never leaves a serial port open behind it. Replaced USB handles are handed
// to the exchange, which releases them once no read is in progress on them.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "connections/connection_list.h"
#include "connections/usb_if.h"
#include "exchange/exchange.h"
#include "exchange/transport.h"

namespace kolt2 {

// What OpenConnection needs of the serial port component.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual bool Enabled() const = 0;  // true while the port is open
  virtual void Close() = 0;
  virtual void SetDeviceName(std::string name) = 0;
  // Opens the port under the device name. A port that cannot be opened stays closed without an
  // error; errors while setting up an opened port propagate out of OpenConnection.
  virtual void Open() = 0;
  // Modem status line by index: 1 CTS, 2 DSR, 3 RING, 4 RLSD. False for a closed port.
  virtual bool GetModemState(int index) = 0;
  // The errno that kept the latest Open from opening the port; 0 when it opened (or when the
  // component cannot tell).
  virtual int LastOpenError() const { return 0; }
};

// Lets the serial component (or anything with these six members) serve as SerialLine without
// depending on this library.
template <typename Comm>
class SerialLineAdapter final : public SerialLine {
 public:
  explicit SerialLineAdapter(Comm& comm) : comm_(comm) {}
  bool Enabled() const override { return comm_.Enabled(); }
  void Close() override { comm_.Close(); }
  void SetDeviceName(std::string name) override { comm_.SetDeviceName(std::move(name)); }
  void Open() override { comm_.Open(); }
  bool GetModemState(int index) override { return static_cast<bool>(comm_.GetModemState(index)); }
  int LastOpenError() const override { return comm_.LastOpenError(); }

 private:
  Comm& comm_;
};

// True when DSR, CTS, RING or RLSD is on. Asks for all four, in that order (2, 1, 3, 4).
bool ModemLinesActive(SerialLine& serial);

// The serial device a list text names: the text itself when it is a path, otherwise the text
// under /dev/ (a typed "ttyUSB0" opens /dev/ttyUSB0).
std::string SerialDeviceName(std::string_view text);

struct ConnectionParts {
  SerialLine& serial;
  CommandExchange& exchange;  // its ConnectionKind decides what is opened; it keeps the handles
  const CUsbIF& usbIf;
  VendorUsb& vendor;
};

struct OpenTiming {
  // After a serial port was closed, and after one was opened with a live line: the port and
  // the machine behind it settle.
  std::chrono::milliseconds serialSettle{20};
};

enum class OpenOutcome {
  Opened,           // go on with the queries
  NoLiveModemLine,  // serial: the port opened (or not) but no modem line is on; it was closed
  NoDeviceChosen,   // direct USB: no entry selected, or it is not a direct USB device
  DeviceNotOpened,  // direct or vendor USB: the device is there but did not open
};

// Opens the chosen connection.
//  * SerialPort: SetDeviceName(SerialDeviceName(text)), Open, ModemLinesActive. No live line:
//    Close, NoLiveModemLine. Otherwise wait serialSettle and Opened.
//  * VendorUsb: opens the vendor device index the text names (VendorIndexFromText). When the
//    library reports why a device did not open, or cannot claim the one it opened
//    (VendorUsbAccess), the exchange gets -1 and the result is DeviceNotOpened. Otherwise the
//    result goes to the exchange unchecked (-1 when there is no device); Opened.
//  * DirectUsb: the device of the selected entry; the exchange's previous handles are dropped
//    first (usblp would refuse a second open of a device it still holds). When a handle does
//    not open, the exchange keeps no handles and the result is DeviceNotOpened. With no direct
//    USB entry selected the previous handles are dropped as well and the result is
//    NoDeviceChosen.
// For any result but Opened the caller shows kNoMachineConnected and sends no query; after
// NoLiveModemLine it also disables "Update" and "DOVOV Offset Update", as a serial port that
// shows no machine does.
//
// detail, when given, receives a line to show under kNoMachineConnected: the device and why it
// did not open, with the remedy when the system refused access (see os::DescribeError). Set for
// DeviceNotOpened, and for NoLiveModemLine when the port was refused or is held by another
// program; emptied otherwise.
OpenOutcome OpenConnection(const ConnectionParts& parts, const ConnectionChoice& choice,
                           std::span<const ConnectionEntry> entries, const OpenTiming& timing = {},
                           const Pause& pause = SleepPause, std::string* detail = nullptr);

}  // namespace kolt2
