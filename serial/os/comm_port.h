// The seam between the serial port component and the operating system.
//
// The component drives a serial device through the small communications interface below. Its
// vocabulary (device control block, time-outs, event bits, purge and escape codes, status
// record) is the one the component's configuration is written in; a back-end carries each
// operation out with the operating system's own serial calls. The Linux back-end is
// posix_port.cpp (termios and tty ioctls); tests put a fake behind the same interface.
//
// Names. Nothing here is spelt the way an operating system's own headers spell their serial
// constants and records, so that a back-end can include those headers beside this one: such
// names are often macros, which no namespace keeps apart.
//
// Results. Every operation that can fail returns an OsError: 0 on success, otherwise the
// back-end's own error code for what went wrong, as the operating system reported it. The
// portable component only tests a code for zero and puts it into its "(Error: %d)" messages
// unchanged. A failed open is reported as an OpenError instead: a portable reason, with the
// back-end's own code beside it.
//
// Threads. A CommPort may be used from several threads at once: one thread at a time in Write,
// one in Read and one in WaitCommEvent, while any thread calls the other members. The
// destructor closes the device; it must only run once no other thread is inside a member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/device_error.h"

namespace kolt2 {

// Event bits: the port's event mask, and the mask a completed WaitCommEvent reports.
inline constexpr std::uint32_t kEvRxChar = 0x0001;   // a byte was placed in the input queue
inline constexpr std::uint32_t kEvRxFlag = 0x0002;   // the event character was received
inline constexpr std::uint32_t kEvTxEmpty = 0x0004;  // the last byte of the output was sent
inline constexpr std::uint32_t kEvCts = 0x0008;      // CTS changed state
inline constexpr std::uint32_t kEvDsr = 0x0010;      // DSR changed state
inline constexpr std::uint32_t kEvRlsd = 0x0020;     // carrier detect changed state
inline constexpr std::uint32_t kEvBreak = 0x0040;    // a break was received
inline constexpr std::uint32_t kEvErr = 0x0080;      // framing, overrun or parity error
inline constexpr std::uint32_t kEvRing = 0x0100;     // ring indicator seen
inline constexpr std::uint32_t kAllCommEvents = 0x01FF;

// Line error flags, as ClearCommError reports (and clears) them.
inline constexpr std::uint32_t kCeRxOver = 0x0001;    // the input queue overflowed
inline constexpr std::uint32_t kCeOverrun = 0x0002;   // the hardware lost bytes
inline constexpr std::uint32_t kCeRxParity = 0x0004;  // parity error
inline constexpr std::uint32_t kCeFrame = 0x0008;     // framing error
inline constexpr std::uint32_t kCeBreak = 0x0010;     // break received

// PurgeComm flags.
inline constexpr std::uint32_t kPurgeTxAbort = 1;  // end a Write in progress
inline constexpr std::uint32_t kPurgeRxAbort = 2;  // end a Read in progress
inline constexpr std::uint32_t kPurgeTxClear = 4;  // discard the output queue
inline constexpr std::uint32_t kPurgeRxClear = 8;  // discard the input queue

// EscapeCommFunction codes.
inline constexpr std::uint32_t kSetXoff = 1;  // stop sending, as if XOFF had been received
inline constexpr std::uint32_t kSetXon = 2;   // resume sending, as if XON had been received
inline constexpr std::uint32_t kSetRts = 3;
inline constexpr std::uint32_t kClrRts = 4;
inline constexpr std::uint32_t kSetDtr = 5;
inline constexpr std::uint32_t kClrDtr = 6;
inline constexpr std::uint32_t kSetBreak = 8;
inline constexpr std::uint32_t kClrBreak = 9;

// GetCommModemStatus bits.
inline constexpr std::uint32_t kMsCtsOn = 16;
inline constexpr std::uint32_t kMsDsrOn = 32;
inline constexpr std::uint32_t kMsRingOn = 64;
inline constexpr std::uint32_t kMsRlsdOn = 128;

// CommDcb Parity, StopBits and line-control codes.
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kOne5StopBits = 1;
inline constexpr std::uint8_t kTwoStopBits = 2;
inline constexpr std::uint32_t kDtrControlDisable = 0;
inline constexpr std::uint32_t kDtrControlEnable = 1;
inline constexpr std::uint32_t kRtsControlDisable = 0;
inline constexpr std::uint32_t kRtsControlEnable = 1;
inline constexpr std::uint32_t kRtsControlHandshake = 2;

// The largest time-out value, which some CommTimeouts fields give a meaning of its own.
inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// The device control block: line settings, flow control, special characters and options.
// CommDcb{} is all zero.
struct CommDcb {
  std::uint32_t DCBlength;
  std::uint32_t BaudRate;  // bits per second
  std::uint32_t fBinary : 1;
  std::uint32_t fParity : 1;  // check parity of received bytes
  std::uint32_t fOutxCtsFlow : 1;
  std::uint32_t fOutxDsrFlow : 1;
  std::uint32_t fDtrControl : 2;
  std::uint32_t fDsrSensitivity : 1;  // discard received bytes while DSR is off
  std::uint32_t fTXContinueOnXoff : 1;
  std::uint32_t fOutX : 1;       // obey XON/XOFF from the other end
  std::uint32_t fInX : 1;        // send XON/XOFF when the input queue fills
  std::uint32_t fErrorChar : 1;  // replace bytes received with a parity error by ErrorChar
  std::uint32_t fNull : 1;       // discard received zero bytes
  std::uint32_t fRtsControl : 2;
  std::uint32_t fAbortOnError : 1;
  std::uint32_t fDummy2 : 17;
  std::uint16_t wReserved;
  std::uint16_t XonLim;
  std::uint16_t XoffLim;
  std::uint8_t ByteSize;  // data bits
  std::uint8_t Parity;    // kNoParity ... kSpaceParity
  std::uint8_t StopBits;  // kOneStopBit, kOne5StopBits, kTwoStopBits
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  std::uint16_t wReserved1;
};

// Read and write time-outs, in milliseconds.
//  - Read: ends when the requested count has arrived, or at ReadTotalTimeoutMultiplier × count +
//    ReadTotalTimeoutConstant after it began, or when more than ReadIntervalTimeout passes between
//    two bytes, with what has arrived. Interval kMaxDword with both total values 0 returns at once
//    with what is queued. A total of 0 means no total deadline; an interval of 0 or kMaxDword
//    means no interval deadline.
//  - Write: ends at WriteTotalTimeoutMultiplier × count + WriteTotalTimeoutConstant with the bytes
//    sent by then; both 0 means no deadline (PurgeComm with kPurgeTxAbort still ends it).
// A time-out is not an error: the transfer completes with fewer bytes.
struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};

// Port status as ClearCommError reports it.
struct CommStatus {
  std::uint32_t fCtsHold : 1;   // sending waits for CTS
  std::uint32_t fDsrHold : 1;   // sending waits for DSR
  std::uint32_t fRlsdHold : 1;  // sending waits for carrier detect
  std::uint32_t fXoffHold : 1;  // sending waits because XOFF was received (or kSetXoff)
  std::uint32_t fXoffSent : 1;  // XOFF was sent and sending waits for it to be cancelled
  std::uint32_t fEof : 1;
  std::uint32_t fTxim : 1;
  std::uint32_t fReserved : 25;
  std::uint32_t cbInQue;   // bytes in the input queue
  std::uint32_t cbOutQue;  // bytes in the output queue
};

namespace serial_os {

using OsError = int;  // 0: success; otherwise the back-end's own error code

class CommPort {
 public:
  struct Transfer {
    std::uint32_t bytes;  // bytes moved, also when error is set
    OsError error;        // 0, or why the transfer stopped early
  };

  virtual ~CommPort() = default;

  // True when the opened file is a terminal-like character device (a serial port). The component
  // closes anything else again at once.
  virtual bool IsCharacterDevice() const = 0;

  // Selects the events WaitCommEvent reports and forgets events recorded so far. A WaitCommEvent
  // in progress returns false at once. Never fails.
  virtual OsError SetCommMask(std::uint32_t mask) = 0;

  // Sizes the input queue that the back-end keeps for received bytes (in_queue bytes; bytes the
  // queue cannot take stay with the driver) and records the output queue size the caller asks
  // for. Fails, with the back-end's own error code for an invalid argument, for a zero size.
  virtual OsError SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) = 0;

  // Reads the port's current settings. Fields the driver has no notion of come back as the last
  // SetCommState stored them.
  virtual OsError GetCommState(CommDcb& dcb) = 0;

  // Applies the settings. The line is always kept raw (no line editing, echo, CR/NL mapping or
  // output processing). Fails, changing nothing, when the driver cannot express a value (with the
  // back-end's own error code for an invalid argument) or rejects the settings.
  virtual OsError SetCommState(const CommDcb& dcb) = 0;

  // Sets the time-outs used by every later Read and Write.
  virtual OsError SetCommTimeouts(const CommTimeouts& timeouts) = 0;

  // Sends count bytes, waiting for room as the write time-outs allow. Returns the bytes sent; error
  // is set when the device failed (e.g. the back-end's own code for an I/O error after a hang-up),
  // or is the back-end's own error code for a cancelled operation when PurgeComm with
  // kPurgeTxAbort ended the write.
  virtual Transfer Write(const void* buffer, std::uint32_t count) = 0;

  // Takes up to count bytes from the input queue, waiting for more as the read time-outs allow.
  // Returns at once with 0 bytes for count 0. error is the back-end's own error code for a
  // cancelled operation when PurgeComm with kPurgeRxAbort ended the read; after a hang-up the read
  // returns what was queued.
  virtual Transfer Read(void* buffer, std::uint32_t count) = 0;

  // Reports and clears the line error flags (kCe*), and reports the port's status. Either pointer
  // may be null.
  virtual OsError ClearCommError(std::uint32_t* errors, CommStatus* status) = 0;

  // Discards queued input and/or output and ends a Read or Write in progress (kPurge* flags).
  // Fails, with the back-end's own error code for an invalid argument, for unknown flags.
  virtual OsError PurgeComm(std::uint32_t flags) = 0;

  // Carries out one escape function (kSetXoff ... kClrBreak). Fails, with the back-end's own error
  // code for an invalid argument, for an unknown code.
  virtual OsError EscapeCommFunction(std::uint32_t function) = 0;

  // The modem input lines as kMs*On bits.
  virtual OsError GetCommModemStatus(std::uint32_t* status) = 0;

  // Blocks until an event of the current mask occurs, then stores the events that occurred since
  // the last report (only bits of the mask) in *events and returns true. Returns false, with
  // *events untouched, when SetCommMask is called meanwhile or once AbortWaitCommEvent has been
  // called. With an empty mask it waits for one of those two. Waits cost no CPU.
  virtual bool WaitCommEvent(std::uint32_t* events) = 0;

  // From now on WaitCommEvent returns false at once, also a wait in progress. Used when the port
  // is being closed, so that the waiting thread can be joined.
  virtual void AbortWaitCommEvent() = 0;
};

// Opens device_name, unchanged, for reading and writing, exclusively: a device another opening
// holds (in this process or another) is not opened. A terminal device is put into raw mode at once.
// Returns null, with *error set, when the name cannot be opened: the reason (NotFound for a name
// with no device behind it, PermissionDenied when the system refuses the user, Busy when another
// opening holds the device, ...) and the back-end's own code for it. A file that opens but is no
// serial port is returned, with *error {}; IsCharacterDevice tells. Any thread.
std::unique_ptr<CommPort> OpenCommPort(const std::string& device_name, OpenError* error);

}  // namespace serial_os
}  // namespace kolt2
