// The seam between the serial port component and the operating system.
//
// The component drives a serial device through the small communications interface below. Its
// vocabulary (device control block, time-outs, event bits, purge and escape codes, status
// record) is the one the component's configuration is written in; a back-end carries each
// operation out with the operating system's own serial calls. The Linux back-end is
// posix_port.cpp (termios and tty ioctls); tests put a fake behind the same interface.
//
// Results. Every operation that can fail returns an OsError: 0 on success, otherwise the
// operating system's error code (on Linux the errno value, e.g. EINVAL for a setting the driver
// cannot express). The component puts that code into its error messages unchanged.
//
// Threads. A CommPort may be used from several threads at once: one thread at a time in Write,
// one in Read and one in WaitCommEvent, while any thread calls the other members. The
// destructor closes the device; it must only run once no other thread is inside a member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kolt2 {

// Event bits: the port's event mask, and the mask a completed WaitCommEvent reports.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;   // a byte was placed in the input queue
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;   // the event character was received
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;  // the last byte of the output was sent
inline constexpr std::uint32_t EV_CTS = 0x0008;      // CTS changed state
inline constexpr std::uint32_t EV_DSR = 0x0010;      // DSR changed state
inline constexpr std::uint32_t EV_RLSD = 0x0020;     // carrier detect changed state
inline constexpr std::uint32_t EV_BREAK = 0x0040;    // a break was received
inline constexpr std::uint32_t EV_ERR = 0x0080;      // framing, overrun or parity error
inline constexpr std::uint32_t EV_RING = 0x0100;     // ring indicator seen
inline constexpr std::uint32_t kAllCommEvents = 0x01FF;

// Line error flags, as ClearCommError reports (and clears) them.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;    // the input queue overflowed
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;   // the hardware lost bytes
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;  // parity error
inline constexpr std::uint32_t CE_FRAME = 0x0008;     // framing error
inline constexpr std::uint32_t CE_BREAK = 0x0010;     // break received

// PurgeComm flags.
inline constexpr std::uint32_t PURGE_TXABORT = 1;  // end a Write in progress
inline constexpr std::uint32_t PURGE_RXABORT = 2;  // end a Read in progress
inline constexpr std::uint32_t PURGE_TXCLEAR = 4;  // discard the output queue
inline constexpr std::uint32_t PURGE_RXCLEAR = 8;  // discard the input queue

// EscapeCommFunction codes.
inline constexpr std::uint32_t SETXOFF = 1;  // stop sending, as if XOFF had been received
inline constexpr std::uint32_t SETXON = 2;   // resume sending, as if XON had been received
inline constexpr std::uint32_t SETRTS = 3;
inline constexpr std::uint32_t CLRRTS = 4;
inline constexpr std::uint32_t SETDTR = 5;
inline constexpr std::uint32_t CLRDTR = 6;
inline constexpr std::uint32_t SETBREAK = 8;
inline constexpr std::uint32_t CLRBREAK = 9;

// GetCommModemStatus bits.
inline constexpr std::uint32_t MS_CTS_ON = 16;
inline constexpr std::uint32_t MS_DSR_ON = 32;
inline constexpr std::uint32_t MS_RING_ON = 64;
inline constexpr std::uint32_t MS_RLSD_ON = 128;

// DCB Parity, StopBits and line-control codes.
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;
inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t DTR_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t RTS_CONTROL_HANDSHAKE = 2;

inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;

// The device control block: line settings, flow control, special characters and options.
// DCB{} is all zero.
struct DCB {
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
  std::uint8_t Parity;    // NOPARITY ... SPACEPARITY
  std::uint8_t StopBits;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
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
//    two bytes, with what has arrived. Interval MAXDWORD with both total values 0 returns at once
//    with what is queued. A total of 0 means no total deadline; an interval of 0 or MAXDWORD
//    means no interval deadline.
//  - Write: ends at WriteTotalTimeoutMultiplier × count + WriteTotalTimeoutConstant with the bytes
//    sent by then; both 0 means no deadline (PurgeComm with PURGE_TXABORT still ends it).
// A time-out is not an error: the transfer completes with fewer bytes.
struct COMMTIMEOUTS {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};

// Port status as ClearCommError reports it.
struct COMSTAT {
  std::uint32_t fCtsHold : 1;   // sending waits for CTS
  std::uint32_t fDsrHold : 1;   // sending waits for DSR
  std::uint32_t fRlsdHold : 1;  // sending waits for carrier detect
  std::uint32_t fXoffHold : 1;  // sending waits because XOFF was received (or SETXOFF)
  std::uint32_t fXoffSent : 1;  // XOFF was sent and sending waits for it to be cancelled
  std::uint32_t fEof : 1;
  std::uint32_t fTxim : 1;
  std::uint32_t fReserved : 25;
  std::uint32_t cbInQue;   // bytes in the input queue
  std::uint32_t cbOutQue;  // bytes in the output queue
};

namespace serial_os {

using OsError = int;  // 0: success; otherwise the operating system's error code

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
  // for. Fails with EINVAL for a zero size.
  virtual OsError SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) = 0;

  // Reads the port's current settings. Fields the driver has no notion of come back as the last
  // SetCommState stored them.
  virtual OsError GetCommState(DCB& dcb) = 0;

  // Applies the settings. The line is always kept raw (no line editing, echo, CR/NL mapping or
  // output processing). Fails, changing nothing, when the driver cannot express a value (EINVAL)
  // or rejects the settings.
  virtual OsError SetCommState(const DCB& dcb) = 0;

  // Sets the time-outs used by every later Read and Write.
  virtual OsError SetCommTimeouts(const COMMTIMEOUTS& timeouts) = 0;

  // Sends count bytes, waiting for room as the write time-outs allow. Returns the bytes sent; error
  // is set when the device failed (e.g. EIO after a hang-up) or ECANCELED when PurgeComm with
  // PURGE_TXABORT ended the write.
  virtual Transfer Write(const void* buffer, std::uint32_t count) = 0;

  // Takes up to count bytes from the input queue, waiting for more as the read time-outs allow.
  // Returns at once with 0 bytes for count 0. error is ECANCELED when PurgeComm with PURGE_RXABORT
  // ended the read; after a hang-up the read returns what was queued.
  virtual Transfer Read(void* buffer, std::uint32_t count) = 0;

  // Reports and clears the line error flags (CE_*), and reports the port's status. Either pointer
  // may be null.
  virtual OsError ClearCommError(std::uint32_t* errors, COMSTAT* status) = 0;

  // Discards queued input and/or output and ends a Read or Write in progress (PURGE_* flags).
  // Fails with EINVAL for unknown flags.
  virtual OsError PurgeComm(std::uint32_t flags) = 0;

  // Carries out one escape function (SETXOFF ... CLRBREAK). EINVAL for an unknown code.
  virtual OsError EscapeCommFunction(std::uint32_t function) = 0;

  // The modem input lines as MS_* bits.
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
// Returns null, with *error set, when the name cannot be opened. Any thread.
std::unique_ptr<CommPort> OpenCommPort(const std::string& device_name, OsError* error);

}  // namespace serial_os
}  // namespace kolt2
