// What crosses the wire, as the command exchange reports it to whoever listens (a log of the
// window, a command-line --trace).
//
// Threads. Write events come on the window thread, in the order of the writes. Reply events come
// on the exchange's reader thread, one per reply line handed to the parse, in order. The two
// kinds may come at the same time, so a listener that keeps them locks what it keeps. A listener
// returns quickly and must not call back into the exchange (the exchange holds a lock around the
// call, so that CommandExchange::SetWireTrace can promise that no call is running once it has
// returned).
//
// The views in an event are valid during the call only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "exchange/transport.h"

namespace kolt2 {

struct WireWrite {
  std::chrono::steady_clock::time_point at;  // when the write returned
  std::string_view transport;                // Transport::Name(); empty with no connection
  std::string_view bytes;                    // the bytes the write attempted
  WriteResult result;
};

struct WireReply {
  std::chrono::steady_clock::time_point at;  // when the line was handed to the parse
  std::string_view transport;
  std::string_view line;  // the reply line without its carriage return, zero bytes included
};

class WireTrace {
 public:
  virtual ~WireTrace() = default;
  // Window thread.
  virtual void Wrote(const WireWrite& write) = 0;
  // Reader thread.
  virtual void Received(const WireReply& reply) = 0;
};

// The bytes as printable text: ESC as \x1B, CR as \r, LF as \n, a backslash as \\, every other
// byte below 0x20 or from 0x7F on as \xNN (two upper-case hexadecimal digits); the rest as they
// are. So "\x1B.R4:\r\n" reads back as it is written here.
std::string EscapeWireBytes(std::string_view bytes);

// One event as one line of text (without a line end), the same in every program that shows a
// trace: the steady clock's time in seconds with microseconds, the transport's name ("-" with no
// connection), ">" for a write or "<" for a reply line, and the bytes escaped as above between
// double quotes. A write that did not reach the device whole ends with what became of it.
//   8123.004512 /dev/ttyS1 > "\x1B.R4:"
//   8123.081220 /dev/ttyS1 < "Marten 24 QV,V3.01,KOLTC,2023/11/02,08:15:42;"
//   8124.950100 /dev/usb/lp0 > "\x1B.C1;0;:" (failed: the device is gone)
//   8125.000020 - > "OH;" (not written: no connection)
// On Linux the steady clock is CLOCK_MONOTONIC, the seconds since boot, so a trace can be read
// beside the kernel's log of the device (dmesg stamps its lines on nearly the same clock).
std::string WireTraceLine(const WireWrite& write);
std::string WireTraceLine(const WireReply& reply);

// What every program puts before each line of its trace, so that the trace can be told apart
// from anything else written beside it.
inline constexpr std::string_view kWireLinePrefix = "kolt2.wire: ";

}  // namespace kolt2
