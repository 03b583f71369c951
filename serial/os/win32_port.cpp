// The Windows back-end of the serial seam: the Win32 communications calls on a handle opened for
// overlapped I/O.
//
// Overlapped operations. Read, Write and the event wait each have one OVERLAPPED record with its
// own manual-reset event, and each waits for its record together with an event that ends it
// early (PurgeComm's aborts, SetCommMask, AbortWaitCommEvent). The memory a driver writes to while
// an operation is in flight (the record, the bytes, the event mask) lives in an Operation on the
// heap: an operation that does not complete even after it was cancelled is let go with its memory
// (leaked on purpose) rather than freed under the driver.
//
// Bounded waits. A read or write with a deadline is waited for until that deadline and a grace
// beyond it; a driver that has not ended it by then has it cancelled, and the transfer returns
// what it moved. So a driver that ignores the time-outs (wine was seen to leave a read with
// MAXDWORD, MAXDWORD, constant pending for minutes) cannot hold a caller. A read of what
// ClearCommError has counted is taken at once, without the driver's time-outs: wine leaves a read
// with MAXDWORD, 0, 0 pending until a byte arrives, where Windows returns what is queued.
//
// Line events. WaitCommEvent waits in the driver. A pending wait is left in flight when
// SetCommMask or AbortWaitCommEvent ends the caller's wait early: SetCommMask's own call into the
// driver ends it (Windows with an empty mask, wine with ERROR_OPERATION_ABORTED), and the next
// wait, or the destructor, collects it; a result of a wait begun under an older mask is dropped.
// Drivers that refuse the wait are not waited on in a loop:
//  - one that refuses a mask with modem-line events (wine on a tty without modem lines fails
//    with ERROR_NOT_SUPPORTED at once) is asked for the other events only;
//  - one that refuses the wait altogether, or keeps ending it at once without an event (wine
//    without modem lines ends every wait with ERROR_OPERATION_ABORTED within milliseconds), is
//    not asked again: the port is then looked at every kPollInterval (ClearCommError and
//    GetCommModemStatus), and the events are made from what changed. Such a wait costs a few
//    system calls every 50 ms and never spins.
//
// Modem lines. A driver that cannot report them (GetCommModemStatus fails when the port is opened,
// as on virtual COM ports without lines and on wine over a pseudo-terminal) is treated like the
// far end of a null-modem cable: CTS, DSR and carrier detect read on while the port is open, RING
// off, and setting DTR or RTS is accepted and forgotten.
//
// Exclusive use. Windows refuses a second opening of a COM port with ERROR_ACCESS_DENIED; wine
// does not. A named mutex per port name, held while the port is open, refuses it here the same
// way, in this process and in others.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/native_handle.h"
#include "common/thread_annotations.h"
#include "serial/os/comm_port.h"
#include "serial/os/win32_open_error.h"

namespace kolt2::serial_os {

// The seam's values are the Win32 ones, so they pass to the driver unchanged.
static_assert(kEvRxChar == EV_RXCHAR && kEvRxFlag == EV_RXFLAG && kEvTxEmpty == EV_TXEMPTY &&
              kEvCts == EV_CTS && kEvDsr == EV_DSR && kEvRlsd == EV_RLSD && kEvBreak == EV_BREAK &&
              kEvErr == EV_ERR && kEvRing == EV_RING);
static_assert(kCeRxOver == CE_RXOVER && kCeOverrun == CE_OVERRUN && kCeRxParity == CE_RXPARITY &&
              kCeFrame == CE_FRAME && kCeBreak == CE_BREAK);
static_assert(kPurgeTxAbort == PURGE_TXABORT && kPurgeRxAbort == PURGE_RXABORT &&
              kPurgeTxClear == PURGE_TXCLEAR && kPurgeRxClear == PURGE_RXCLEAR);
static_assert(kSetXoff == SETXOFF && kSetXon == SETXON && kSetRts == SETRTS && kClrRts == CLRRTS &&
              kSetDtr == SETDTR && kClrDtr == CLRDTR && kSetBreak == SETBREAK &&
              kClrBreak == CLRBREAK);
static_assert(kMsCtsOn == MS_CTS_ON && kMsDsrOn == MS_DSR_ON && kMsRingOn == MS_RING_ON &&
              kMsRlsdOn == MS_RLSD_ON);
static_assert(kNoParity == NOPARITY && kSpaceParity == SPACEPARITY && kOneStopBit == ONESTOPBIT &&
              kOne5StopBits == ONE5STOPBITS && kTwoStopBits == TWOSTOPBITS);
static_assert(kDtrControlEnable == DTR_CONTROL_ENABLE &&
              kRtsControlHandshake == RTS_CONTROL_HANDSHAKE);
static_assert(kMaxDword == MAXDWORD);

// Not in every SDK's headers.
constexpr DWORD kErrorNoSuchDevice = 433;

OpenError OpenErrorFromWin32(std::uint32_t code) {
  DeviceError reason = DeviceError::Other;
  switch (code) {
    case ERROR_SUCCESS:
      reason = DeviceError::None;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
    case kErrorNoSuchDevice:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      reason = DeviceError::NotFound;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      reason = DeviceError::Busy;
      break;
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_ACCESS_DISABLED_BY_POLICY:
      reason = DeviceError::PermissionDenied;
      break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_BAD_COMMAND:
      reason = DeviceError::NotSerialPort;
      break;
    default:
      break;
  }
  return {reason, static_cast<std::int32_t>(code)};
}

namespace {

// How often a port whose driver refuses to wait for events is looked at.
constexpr DWORD kPollIntervalMs = 50;
// Waits that end at once without an event, in a row, before the driver is no longer asked to wait.
constexpr int kEmptyEndsBeforePolling = 3;
// How long past its own deadline a transfer may take before it is cancelled.
constexpr DWORD kGraceMs = 250;
// How long a cancelled operation may take to complete.
constexpr DWORD kCancelBoundMs = 1000;
// Longer time-outs are as good as none, and keep deadline arithmetic far from overflow.
constexpr std::uint64_t kLongestTimeoutMs = std::uint64_t{1} << 40;

constexpr DWORD kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kNullModemLines = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;

// The one place where a failed call becomes the error code the component reports.
OsError LastOsError() {
  const DWORD error = ::GetLastError();
  return static_cast<OsError>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

NativeHandle ToNative(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}
HANDLE ToHandle(const DeviceHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

// An unnamed manual-reset event, not signalled; invalid when it could not be made.
DeviceHandle MakeEvent() {
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return DeviceHandle(event != nullptr ? ToNative(event) : kNoHandle);
}

// One overlapped operation and the memory the driver uses while it is in flight.
struct Operation {
  Operation() : event(MakeEvent()) {}
  bool valid() const { return event.valid(); }
  HANDLE done() const { return ToHandle(event); }
  // A fresh record for the next call, its event not signalled.
  OVERLAPPED* Begin() {
    record = OVERLAPPED{};
    record.hEvent = done();
    ::ResetEvent(done());
    return &record;
  }

  DeviceHandle event;
  OVERLAPPED record{};
  DWORD events = 0;                   // WaitCommEvent's result
  std::vector<std::uint8_t> buffer;   // the bytes of a read or write
  bool pending = false;               // in flight (only the event wait is left so)
  std::uint64_t mask_generation = 0;  // the mask an event wait was begun under
};

// Waits for the first of `handles` to be signalled, or for `timeout_ms` (INFINITE: no limit).
// Returns its index, or -1 when the time passed (or the wait failed).
int WaitAny(std::initializer_list<HANDLE> handles, DWORD timeout_ms) {
  const DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.begin(),
                                                FALSE, timeout_ms);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
    return static_cast<int>(result - WAIT_OBJECT_0);
  }
  if (result == WAIT_FAILED) ::Sleep(timeout_ms == INFINITE ? kPollIntervalMs : 0);
  return -1;
}

// The name of the mutex that keeps a port to one opening: the device name without its "\\.\"
// prefix, in capitals ("\\.\com3" and "COM3" are one port).
std::string ExclusiveLockName(std::string name) {
  for (const char* prefix : {"\\\\.\\", "\\\\?\\"}) {
    if (name.rfind(prefix, 0) == 0) name.erase(0, std::strlen(prefix));
  }
  for (char& c : name) {
    c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return "Local\\kolt2-serial-port-" + name;
}

void DcbToNative(const CommDcb& in, DCB& out) {
  out.DCBlength = sizeof(DCB);
  out.BaudRate = in.BaudRate;
  out.fBinary = TRUE;  // Windows knows no other mode; the line is always raw
  out.fParity = in.fParity;
  out.fOutxCtsFlow = in.fOutxCtsFlow;
  out.fOutxDsrFlow = in.fOutxDsrFlow;
  out.fDtrControl = in.fDtrControl;
  out.fDsrSensitivity = in.fDsrSensitivity;
  out.fTXContinueOnXoff = in.fTXContinueOnXoff;
  out.fOutX = in.fOutX;
  out.fInX = in.fInX;
  out.fErrorChar = in.fErrorChar;
  out.fNull = in.fNull;
  out.fRtsControl = in.fRtsControl;
  out.fAbortOnError = in.fAbortOnError;
  out.fDummy2 = 0;
  out.wReserved = 0;
  out.XonLim = in.XonLim;
  out.XoffLim = in.XoffLim;
  out.ByteSize = in.ByteSize;
  out.Parity = in.Parity;
  out.StopBits = in.StopBits;
  out.XonChar = in.XonChar;
  out.XoffChar = in.XoffChar;
  out.ErrorChar = in.ErrorChar;
  out.EofChar = in.EofChar;
  out.EvtChar = in.EvtChar;
  out.wReserved1 = 0;
}

void DcbFromNative(const DCB& in, CommDcb& out) {
  out.DCBlength = sizeof(CommDcb);
  out.BaudRate = in.BaudRate;
  out.fBinary = in.fBinary;
  out.fParity = in.fParity;
  out.fOutxCtsFlow = in.fOutxCtsFlow;
  out.fOutxDsrFlow = in.fOutxDsrFlow;
  out.fDtrControl = in.fDtrControl;
  out.fDsrSensitivity = in.fDsrSensitivity;
  out.fTXContinueOnXoff = in.fTXContinueOnXoff;
  out.fOutX = in.fOutX;
  out.fInX = in.fInX;
  out.fErrorChar = in.fErrorChar;
  out.fNull = in.fNull;
  out.fRtsControl = in.fRtsControl;
  out.fAbortOnError = in.fAbortOnError;
  out.fDummy2 = in.fDummy2;
  out.wReserved = in.wReserved;
  out.XonLim = in.XonLim;
  out.XoffLim = in.XoffLim;
  out.ByteSize = in.ByteSize;
  out.Parity = in.Parity;
  out.StopBits = in.StopBits;
  out.XonChar = in.XonChar;
  out.XoffChar = in.XoffChar;
  out.ErrorChar = in.ErrorChar;
  out.EofChar = in.EofChar;
  out.EvtChar = in.EvtChar;
  out.wReserved1 = in.wReserved1;
}

CommStatus StatusFromNative(const COMSTAT& in) {
  CommStatus out{};
  out.fCtsHold = in.fCtsHold;
  out.fDsrHold = in.fDsrHold;
  out.fRlsdHold = in.fRlsdHold;
  out.fXoffHold = in.fXoffHold;
  out.fXoffSent = in.fXoffSent;
  out.fEof = in.fEof;
  out.fTxim = in.fTxim;
  out.cbInQue = in.cbInQue;
  out.cbOutQue = in.cbOutQue;
  return out;
}

// Fields of `wanted` that a driver did not keep (`kept` is what it reported right after it
// accepted them) go into `reported` as they were asked for: the driver has no notion of them
// (wine keeps no XON and XOFF limits, for one).
void RestoreUnkept(const CommDcb& wanted, const CommDcb& kept, CommDcb& reported) {
#define KOLT2_RESTORE(field) \
  if (wanted.field != kept.field) reported.field = wanted.field
  KOLT2_RESTORE(BaudRate);
  KOLT2_RESTORE(fParity);
  KOLT2_RESTORE(fOutxCtsFlow);
  KOLT2_RESTORE(fOutxDsrFlow);
  KOLT2_RESTORE(fDtrControl);
  KOLT2_RESTORE(fDsrSensitivity);
  KOLT2_RESTORE(fTXContinueOnXoff);
  KOLT2_RESTORE(fOutX);
  KOLT2_RESTORE(fInX);
  KOLT2_RESTORE(fErrorChar);
  KOLT2_RESTORE(fNull);
  KOLT2_RESTORE(fRtsControl);
  KOLT2_RESTORE(fAbortOnError);
  KOLT2_RESTORE(XonLim);
  KOLT2_RESTORE(XoffLim);
  KOLT2_RESTORE(ByteSize);
  KOLT2_RESTORE(Parity);
  KOLT2_RESTORE(StopBits);
  KOLT2_RESTORE(XonChar);
  KOLT2_RESTORE(XoffChar);
  KOLT2_RESTORE(ErrorChar);
  KOLT2_RESTORE(EofChar);
  KOLT2_RESTORE(EvtChar);
#undef KOLT2_RESTORE
}

class Win32CommPort final : public CommPort {
 public:
  Win32CommPort(DeviceHandle port, DeviceHandle exclusive)
      : exclusive_(std::move(exclusive)), port_(std::move(port)) {}
  ~Win32CommPort() override;

  // Makes the events and learns what kind of file and driver this is.
  OsError Setup();

  bool IsCharacterDevice() const override { return is_serial_; }
  OsError SetCommMask(std::uint32_t mask) override;
  OsError SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) override;
  OsError GetCommState(CommDcb& dcb) override;
  OsError SetCommState(const CommDcb& dcb) override;
  OsError SetCommTimeouts(const CommTimeouts& timeouts) override;
  Transfer Write(const void* buffer, std::uint32_t count) override;
  Transfer Read(void* buffer, std::uint32_t count) override;
  OsError ClearCommError(std::uint32_t* errors, CommStatus* status) override;
  OsError PurgeComm(std::uint32_t flags) override;
  OsError EscapeCommFunction(std::uint32_t function) override;
  OsError GetCommModemStatus(std::uint32_t* status) override;
  bool WaitCommEvent(std::uint32_t* events) override;
  void AbortWaitCommEvent() override;

 private:
  enum class Lines { kModem, kNullModem };
  struct TransferResult {
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
    bool cut = false;  // ended by us: past its deadline, or by the abort event
  };

  HANDLE port() const { return ToHandle(port_); }
  // Runs one overlapped read or write through `op`, ended early by `abort` or after `bound_ms`.
  TransferResult RunTransfer(std::unique_ptr<Operation>& op, bool write, DWORD count, HANDLE abort,
                             DWORD bound_ms);
  // Event thread: the events that one look at the port finds (a driver that cannot wait).
  DWORD PollEvents();
  // The events this port can report at all, for a wait in the driver or by looking.
  DWORD ReportableEvents() const KOLT2_REQUIRES(mutex_);
  void AddErrors(DWORD errors) {
    MutexLock lock(mutex_);
    errors_ |= errors;
  }

  const DeviceHandle exclusive_;  // the named mutex; released last
  DeviceHandle port_;
  bool is_serial_ = false;
  Lines lines_ = Lines::kNullModem;      // fixed by Setup
  DeviceHandle wake_;                    // SetCommMask: the event waiter looks again
  DeviceHandle abort_wait_;              // AbortWaitCommEvent
  DeviceHandle abort_read_;              // PurgeComm with kPurgeRxAbort
  DeviceHandle abort_write_;             // PurgeComm with kPurgeTxAbort
  std::unique_ptr<Operation> read_op_;   // the Read thread's
  std::unique_ptr<Operation> write_op_;  // the Write thread's
  std::unique_ptr<Operation> wait_op_;   // the WaitCommEvent thread's

  Mutex mutex_;
#define GUARDED KOLT2_GUARDED_BY(mutex_)
  std::uint32_t mask_ GUARDED = 0;
  std::uint64_t mask_generation_ GUARDED = 0;
  bool wait_aborted_ GUARDED = false;
  std::uint64_t rx_aborts_ GUARDED = 0;
  std::uint64_t tx_aborts_ GUARDED = 0;
  bool writing_ GUARDED = false;  // a Write is in flight
  CommTimeouts timeouts_ GUARDED{};
  // The events the driver accepts in a wait; modem events go once it refuses them.
  DWORD driver_events_ GUARDED = 0x01FF;
  bool polling_ GUARDED = false;  // the driver is no longer asked to wait
  // Line errors that a look at the port (PollEvents, Read) read and cleared before the component
  // asked: ClearCommError reports them with the driver's.
  DWORD errors_ GUARDED = 0;
  // The last settings SetCommState applied, and what the driver reported right after: the fields
  // it did not keep are reported as they were set.
  bool dcb_set_ GUARDED = false;
  CommDcb dcb_wanted_ GUARDED{};
  CommDcb dcb_kept_ GUARDED{};
#undef GUARDED

  // What the event thread saw last time it looked at the port, and how many reads and writes
  // there were then: bytes received since are new when the queue changed or was read from, and
  // the output queue that drained after a write is kEvTxEmpty.
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint64_t> writes_{0};
  DWORD seen_in_queue_ = 0;
  std::uint64_t seen_reads_ = 0;
  std::uint64_t seen_writes_ = 0;
  DWORD seen_modem_ = 0;
  int empty_ends_ = 0;  // waits in a row that the driver ended without an event
};

Win32CommPort::~Win32CommPort() {
  // Only the event wait can still be in flight: Read and Write complete, or let go of, theirs.
  if (wait_op_ && wait_op_->pending) {
    // Wine does not cancel a pending WaitCommEvent (ERROR_NOT_FOUND); an empty mask ends it.
    if (!::CancelIoEx(port(), &wait_op_->record)) ::SetCommMask(port(), 0);
    if (::WaitForSingleObject(wait_op_->done(), kCancelBoundMs) == WAIT_OBJECT_0) {
      wait_op_->pending = false;
    }
  }
  port_.reset();  // ends whatever is still in flight
  if (wait_op_ && wait_op_->pending &&
      ::WaitForSingleObject(wait_op_->done(), kCancelBoundMs) != WAIT_OBJECT_0) {
    (void)wait_op_.release();  // never completed: its memory stays the driver's
  }
}

OsError Win32CommPort::Setup() {
  wake_ = MakeEvent();
  abort_wait_ = MakeEvent();
  abort_read_ = MakeEvent();
  abort_write_ = MakeEvent();
  read_op_ = std::make_unique<Operation>();
  write_op_ = std::make_unique<Operation>();
  wait_op_ = std::make_unique<Operation>();
  if (!wake_ || !abort_wait_ || !abort_read_ || !abort_write_ || !read_op_->valid() ||
      !write_op_->valid() || !wait_op_->valid()) {
    return LastOsError();
  }
  if (::GetFileType(port()) != FILE_TYPE_CHAR) return 0;
  // A character device that has no device control block (NUL, a console) is no serial port.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port(), &dcb)) return 0;
  is_serial_ = true;
  DWORD modem = 0;
  if (::GetCommModemStatus(port(), &modem)) {
    lines_ = Lines::kModem;
    seen_modem_ = modem;
  }
  ::SetCommMask(port(), 0);
  return 0;
}

DWORD Win32CommPort::ReportableEvents() const {
  if (!polling_) return driver_events_;
  DWORD events = EV_RXCHAR | EV_TXEMPTY | EV_BREAK | EV_ERR;
  if (lines_ == Lines::kModem) events |= kModemEvents;
  return events;
}

OsError Win32CommPort::SetCommMask(std::uint32_t mask) {
  MutexLock lock(mutex_);
  mask_ = mask;
  ++mask_generation_;
  // Also ends a wait pending in the driver. A driver that refuses the mask (or the wait) is dealt
  // with by the waiter; this call never fails.
  ::SetCommMask(port(), mask & driver_events_);
  ::SetEvent(ToHandle(wake_));
  return 0;
}

OsError Win32CommPort::SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) {
  if (in_queue == 0 || out_queue == 0) return ERROR_INVALID_PARAMETER;
  return ::SetupComm(port(), in_queue, out_queue) ? 0 : LastOsError();
}

OsError Win32CommPort::GetCommState(CommDcb& dcb) {
  DCB native{};
  native.DCBlength = sizeof native;
  MutexLock lock(mutex_);
  if (!::GetCommState(port(), &native)) return LastOsError();
  DcbFromNative(native, dcb);
  if (dcb_set_) RestoreUnkept(dcb_wanted_, dcb_kept_, dcb);
  return 0;
}

OsError Win32CommPort::SetCommState(const CommDcb& dcb) {
  // Values no Windows driver can express are refused here, so every driver refuses them alike.
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > kSpaceParity ||
      dcb.StopBits > kTwoStopBits || dcb.BaudRate == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  DCB native{};
  DcbToNative(dcb, native);
  MutexLock lock(mutex_);
  if (!::SetCommState(port(), &native)) return LastOsError();
  DCB kept{};
  kept.DCBlength = sizeof kept;
  if (::GetCommState(port(), &kept)) {
    dcb_set_ = true;
    dcb_wanted_ = dcb;
    DcbFromNative(kept, dcb_kept_);
  }
  return 0;
}

OsError Win32CommPort::SetCommTimeouts(const CommTimeouts& timeouts) {
  COMMTIMEOUTS native{};
  native.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
  native.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
  native.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
  native.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
  native.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
  MutexLock lock(mutex_);
  if (!::SetCommTimeouts(port(), &native)) return LastOsError();
  timeouts_ = timeouts;
  return 0;
}

Win32CommPort::TransferResult Win32CommPort::RunTransfer(std::unique_ptr<Operation>& op, bool write,
                                                         DWORD count, HANDLE abort,
                                                         DWORD bound_ms) {
  TransferResult result;
  OVERLAPPED* record = op->Begin();
  const BOOL done = write ? ::WriteFile(port(), op->buffer.data(), count, nullptr, record)
                          : ::ReadFile(port(), op->buffer.data(), count, nullptr, record);
  if (!done) {
    result.error = ::GetLastError();
    if (result.error != ERROR_IO_PENDING) return result;
    if (WaitAny({op->done(), abort}, bound_ms) != 0) {
      // Aborted, or the driver let the deadline pass: end it, and keep what it moved.
      result.cut = true;
      ::CancelIoEx(port(), record);
      if (::WaitForSingleObject(op->done(), kCancelBoundMs) != WAIT_OBJECT_0) {
        // It never completes: let it go with its memory, and use a new one from now on.
        (void)op.release();
        op = std::make_unique<Operation>();
        result.error = ERROR_OPERATION_ABORTED;
        return result;
      }
    }
  }
  result.error = ::GetOverlappedResult(port(), record, &result.bytes, FALSE) ? ERROR_SUCCESS
                                                                             : ::GetLastError();
  return result;
}

CommPort::Transfer Win32CommPort::Write(const void* buffer, std::uint32_t count) {
  if (count == 0) return {0, 0};
  MutexLock lock(mutex_);
  const CommTimeouts t = timeouts_;
  const std::uint64_t aborts = tx_aborts_;
  ::ResetEvent(ToHandle(abort_write_));
  writing_ = true;
  lock.Unlock();

  const std::uint64_t total_ms =
      std::min(std::uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant,
               kLongestTimeoutMs);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  write_op_->buffer.assign(bytes, bytes + count);
  // Without a deadline the write waits for room as long as it takes; PurgeComm ends it.
  const DWORD bound =
      total_ms == 0 ? INFINITE
                    : static_cast<DWORD>(std::min<std::uint64_t>(total_ms + kGraceMs, 0x7FFFFFFF));
  const TransferResult result = RunTransfer(write_op_, true, count, ToHandle(abort_write_), bound);
  ++writes_;
  lock.Lock();
  writing_ = false;
  const bool aborted = tx_aborts_ != aborts;
  lock.Unlock();
  OsError error = 0;
  if (aborted) {
    error = ERROR_OPERATION_ABORTED;
  } else if (result.error != ERROR_SUCCESS && result.error != ERROR_TIMEOUT &&
             result.error != ERROR_SEM_TIMEOUT &&
             !(result.cut && result.error == ERROR_OPERATION_ABORTED)) {
    // A time-out (the driver's, or ours past it) ends a write with fewer bytes; it is no error.
    error = static_cast<OsError>(result.error);
  }
  return {result.bytes, error};
}

CommPort::Transfer Win32CommPort::Read(void* buffer, std::uint32_t count) {
  if (count == 0) return {0, 0};
  MutexLock lock(mutex_);
  const CommTimeouts t = timeouts_;
  const std::uint64_t aborts = rx_aborts_;
  ::ResetEvent(ToHandle(abort_read_));
  lock.Unlock();

  const bool queued_only = t.ReadIntervalTimeout == kMaxDword &&
                           t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  const bool first_byte_ends =
      t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
      t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword;
  const std::uint64_t total_ms = std::min(
      first_byte_ends
          ? t.ReadTotalTimeoutConstant
          : std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant,
      kLongestTimeoutMs);

  // What is queued already is taken at once, whatever the driver makes of the time-outs.
  DWORD errors = 0;
  COMSTAT status{};
  DWORD queued = 0;
  if (::ClearCommError(port(), &errors, &status)) {
    AddErrors(errors);
    queued = status.cbInQue;
  }
  DWORD want = count;
  DWORD bound = INFINITE;
  if (queued >= count || ((queued_only || first_byte_ends) && queued > 0)) {
    want = std::min<DWORD>(queued, count);
    bound = kGraceMs;  // the bytes are there: the read completes at once
  } else if (queued_only) {
    return {0, 0};
  } else if (total_ms != 0 || first_byte_ends) {
    bound = static_cast<DWORD>(std::min<std::uint64_t>(total_ms + kGraceMs, 0x7FFFFFFF));
  }
  // A read without any deadline waits for its bytes, as the time-outs ask; PurgeComm ends it.
  read_op_->buffer.resize(want);
  const TransferResult result = RunTransfer(read_op_, false, want, ToHandle(abort_read_), bound);
  ++reads_;
  if (result.bytes > 0) std::memcpy(buffer, read_op_->buffer.data(), result.bytes);

  lock.Lock();
  const bool aborted = rx_aborts_ != aborts;
  lock.Unlock();
  OsError error = 0;
  if (aborted) {
    error = ERROR_OPERATION_ABORTED;
  } else if (result.error != ERROR_SUCCESS && result.error != ERROR_TIMEOUT &&
             result.error != ERROR_SEM_TIMEOUT &&
             !(result.cut && result.error == ERROR_OPERATION_ABORTED)) {
    // Wine ends a read that timed out with ERROR_TIMEOUT where Windows succeeds: a time-out is
    // no error, and neither is our own cancel past the deadline.
    error = static_cast<OsError>(result.error);
  }
  return {result.bytes, error};
}

OsError Win32CommPort::ClearCommError(std::uint32_t* errors, CommStatus* status) {
  DWORD native_errors = 0;
  COMSTAT native_status{};
  if (!::ClearCommError(port(), &native_errors, &native_status)) return LastOsError();
  MutexLock lock(mutex_);
  native_errors |= errors_;
  errors_ = 0;
  lock.Unlock();
  if (errors != nullptr) *errors = native_errors;
  if (status != nullptr) *status = StatusFromNative(native_status);
  return 0;
}

OsError Win32CommPort::PurgeComm(std::uint32_t flags) {
  if (flags & ~(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (flags == 0) return 0;
  DWORD native = flags;
  {
    MutexLock lock(mutex_);
    if (flags & kPurgeTxAbort) {
      ++tx_aborts_;
      ::SetEvent(ToHandle(abort_write_));
    }
    if (flags & kPurgeRxAbort) {
      ++rx_aborts_;
      ::SetEvent(ToHandle(abort_read_));
    }
    // The output is the driver's to purge only while a write is in flight. A write that has
    // completed was handed over whole: Windows' own serial driver has sent it by then, but a
    // driver that buffers writes, and wine on a tty (whose purges are tcflush, which on a
    // pseudo-terminal also throws away what the far end has not read yet), would lose it, and
    // with it the command written just before the port closes, whose event thread purges.
    if (!writing_) native &= ~DWORD{PURGE_TXABORT | PURGE_TXCLEAR};
  }
  if (native == 0) return 0;
  return ::PurgeComm(port(), native) ? 0 : LastOsError();
}

OsError Win32CommPort::EscapeCommFunction(std::uint32_t function) {
  switch (function) {
    case kSetRts:
    case kClrRts:
    case kSetDtr:
    case kClrDtr:
      // Without modem lines the other end of the emulated cable cannot see them: accept and
      // forget, as a null-modem cable would.
      if (lines_ == Lines::kNullModem) return 0;
      break;
    case kSetXoff:
    case kSetXon:
    case kSetBreak:
    case kClrBreak:
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  return ::EscapeCommFunction(port(), function) ? 0 : LastOsError();
}

OsError Win32CommPort::GetCommModemStatus(std::uint32_t* status) {
  if (lines_ == Lines::kNullModem) {
    *status = kNullModemLines;
    return 0;
  }
  DWORD modem = 0;
  if (!::GetCommModemStatus(port(), &modem)) return LastOsError();
  *status = modem;
  return 0;
}

DWORD Win32CommPort::PollEvents() {
  DWORD events = 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (::ClearCommError(port(), &errors, &status)) {
    AddErrors(errors);
    const std::uint64_t reads = reads_.load();
    const std::uint64_t writes = writes_.load();
    if (status.cbInQue > 0 && (status.cbInQue != seen_in_queue_ || reads != seen_reads_)) {
      events |= EV_RXCHAR;
    }
    seen_in_queue_ = status.cbInQue;
    seen_reads_ = reads;
    if (writes != seen_writes_ && status.cbOutQue == 0) {
      events |= EV_TXEMPTY;
      seen_writes_ = writes;
    }
    if (errors & CE_BREAK) events |= EV_BREAK;
    if (errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_RXOVER)) events |= EV_ERR;
  }
  DWORD modem = 0;
  if (lines_ == Lines::kModem && ::GetCommModemStatus(port(), &modem)) {
    const DWORD changed = modem ^ seen_modem_;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    if ((changed & MS_RING_ON) && (modem & MS_RING_ON)) events |= EV_RING;
    seen_modem_ = modem;
  }
  return events;
}

bool Win32CommPort::WaitCommEvent(std::uint32_t* events) {
  MutexLock lock(mutex_);
  const std::uint64_t generation = mask_generation_;
  ::ResetEvent(ToHandle(wake_));
  Operation& op = *wait_op_;
  for (;;) {
    // lock is held here.
    if (wait_aborted_ || mask_generation_ != generation) return false;
    const DWORD mask = mask_;
    const DWORD reportable = mask & ReportableEvents();
    const bool polling = polling_;
    lock.Unlock();

    if (reportable == 0 && !op.pending) {
      // Nothing this port can report is asked for: wait for SetCommMask or the abort.
      WaitAny({ToHandle(wake_), ToHandle(abort_wait_)}, INFINITE);
      lock.Lock();
      continue;
    }
    if (polling && !op.pending) {
      if (const DWORD seen = PollEvents() & mask) {
        *events = seen;
        return true;
      }
      WaitAny({ToHandle(wake_), ToHandle(abort_wait_)}, kPollIntervalMs);
      lock.Lock();
      continue;
    }

    bool completed = false;
    BOOL succeeded = FALSE;
    if (!op.pending) {
      op.mask_generation = generation;
      op.events = 0;
      succeeded = ::WaitCommEvent(port(), &op.events, op.Begin());
      const DWORD error = succeeded ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_IO_PENDING) {
        op.pending = true;
      } else if (succeeded) {
        completed = true;
      } else {
        // Refused at once. Without its modem events, or else without waiting in the driver at
        // all: never ask the same of it again.
        lock.Lock();
        if (driver_events_ & kModemEvents & mask_) {
          driver_events_ &= ~kModemEvents;
        } else {
          polling_ = true;
        }
        ::SetCommMask(port(), mask_ & driver_events_);
        continue;
      }
    }
    if (op.pending) {
      // SetCommMask and the abort end the caller's wait; the driver's stays in flight.
      if (WaitAny({op.done(), ToHandle(wake_), ToHandle(abort_wait_)}, INFINITE) != 0) {
        lock.Lock();
        continue;
      }
      DWORD unused = 0;
      succeeded = ::GetOverlappedResult(port(), &op.record, &unused, FALSE);
      op.pending = false;
      completed = true;
    }
    lock.Lock();
    if (!completed || op.mask_generation != mask_generation_) continue;  // of an older mask
    const DWORD seen = succeeded ? op.events & mask_ : 0;
    if (seen != 0) {
      empty_ends_ = 0;
      *events = seen;
      return true;
    }
    // The driver ended the wait without an event of the mask: wine gives up this way, bytes or
    // not, when it cannot read the modem lines. Look at the port instead, and pause before the
    // next wait; after a few such ends in a row, stop asking the driver to wait.
    if (++empty_ends_ >= kEmptyEndsBeforePolling) polling_ = true;
    lock.Unlock();
    if (const DWORD polled = PollEvents() & mask) {
      *events = polled;
      return true;
    }
    WaitAny({ToHandle(wake_), ToHandle(abort_wait_)}, kPollIntervalMs);
    lock.Lock();
  }
}

void Win32CommPort::AbortWaitCommEvent() {
  MutexLock lock(mutex_);
  wait_aborted_ = true;
  ::SetEvent(ToHandle(abort_wait_));
}

}  // namespace

std::unique_ptr<CommPort> OpenCommPort(const std::string& device_name, OpenError* error) {
  *error = {};
  // Created, not merely opened: one that exists already belongs to another opening of the port.
  HANDLE exclusive = ::CreateMutexA(nullptr, FALSE, ExclusiveLockName(device_name).c_str());
  if (exclusive == nullptr) {
    *error = OpenErrorFromWin32(static_cast<std::uint32_t>(LastOsError()));
    return nullptr;
  }
  DeviceHandle held(ToNative(exclusive));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    *error = OpenErrorFromWin32(ERROR_ACCESS_DENIED);  // what Windows itself says then
    return nullptr;
  }
  HANDLE port = ::CreateFileA(device_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    *error = OpenErrorFromWin32(static_cast<std::uint32_t>(LastOsError()));
    return nullptr;
  }
  auto comm = std::make_unique<Win32CommPort>(DeviceHandle(ToNative(port)), std::move(held));
  if (const OsError setup_error = comm->Setup()) {
    *error = OpenErrorFromWin32(static_cast<std::uint32_t>(setup_error));
    return nullptr;
  }
  return comm;
}

}  // namespace kolt2::serial_os
