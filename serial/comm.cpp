/*
 * Drives one serial port through a shared back-end handle. Setters store the configuration, and a
 * single routine translates it into the port's control block, both on opening and when a line
 * setting changes while open. Opening creates the handle, applies time-outs and settings, then
 * starts the event thread, whose masks come back to be fanned out to the handlers; closing stops
 * that thread before giving up the handle. PortLock serialises opening, closing and transfers,
 * while queue counts, purges and status queries work on their own copy of the handle without it.
 */
#include "serial/comm.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "serial/window_dispatcher.h"

namespace kolt2 {
namespace {

// Keeps a large unsigned count from turning negative, which callers would take for the -1 of a
// closed port: 3000000000 becomes 2147483647.
std::int32_t ClampToInt32(std::uint32_t value) {
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

// The parity, stop-bit and data-bit codes of the device control block. A value outside its
// enumeration yields a code the port refuses, so that applying it raises instead of guessing.
std::uint8_t ParityCode(TParity parity) {
  return static_cast<std::uint8_t>(parity);
}
std::uint8_t StopBitsCode(TStopBits stop_bits) {
  return static_cast<std::uint8_t>(stop_bits);
}
// The bit count is the enumerator's ordinal plus 4, so ordinal 4 gives 8; anything above da8 gives
// 0.
std::uint8_t ByteSize(TDataBits data_bits) {
  return data_bits <= da8 ? static_cast<std::uint8_t>(data_bits + 4) : 0;
}

}  // namespace

// The table is indexed by the enumerator's ordinal, so its order must match TBaudRate: ordinal 6
// gives 9600. A value past the end gives 0, which UpdateCommTimeouts checks for before dividing.
std::uint32_t BitsPerSecond(TBaudRate rate) {
  static constexpr std::uint32_t kRates[] = {110,   300,   600,    1200,   2400,
                                             4800,  9600,  14400,  19200,  38400,
                                             56000, 57600, 115200, 128000, 256000};
  return rate < std::size(kRates) ? kRates[rate] : 0;
}

// Maps by name instead of shifting by the ordinal, so the enumeration's order need not follow the
// bit positions. An unknown value adds no bit to a mask.
std::uint32_t EventBit(TCommEventType type) {
  switch (type) {
    case evBreak:
      return kEvBreak;
    case evCts:
      return kEvCts;
    case evDsr:
      return kEvDsr;
    case evError:
      return kEvErr;
    case evRing:
      return kEvRing;
    case evRlsd:
      return kEvRlsd;
    case evRxChar:
      return kEvRxChar;
    case evRxFlag:
      return kEvRxFlag;
    case evTxEmpty:
      return kEvTxEmpty;
  }
  return 0;
}

std::uint32_t EventMaskOf(TCommEventTypes events) {
  std::uint32_t mask = 0;
  // Relies on evBreak and evTxEmpty being the lowest and highest event values; an event added
  // outside that range would be left out of the mask.
  for (unsigned type = evBreak; type <= evTxEmpty; ++type) {
    if (events.Contains(static_cast<TCommEventType>(type))) {
      mask |= EventBit(static_cast<TCommEventType>(type));
    }
  }
  return mask;
}

// Callers in this component pass -1 when the failure is a wrong open or closed state and no system
// error number exists.
void RaiseCommError(TextId pattern, std::int32_t code) {
  throw MessageError(Message(pattern, {std::to_string(code)}));
}

// --- TCommEventChars ---

TCommEventChars::TCommEventChars(TThreadComm* Owner) : OwnerComm_(Owner) {}

TCommEventChars::~TCommEventChars() = default;

void TCommEventChars::Assign(const TCommEventChars& Source) {
  XOnChar_ = Source.XOnChar_;
  XOffChar_ = Source.XOffChar_;
  ErrorChar_ = Source.ErrorChar_;
  EofChar_ = Source.EofChar_;
  EvtChar_ = Source.EvtChar_;
}

void TCommEventChars::SetEventChar(std::int32_t Index, char Value) {
  switch (Index) {
    case 1:
      XOnChar_ = Value;
      break;
    case 2:
      XOffChar_ = Value;
      break;
    case 3:
      ErrorChar_ = Value;
      break;
    case 4:
      EofChar_ = Value;
      break;
    case 5:
      EvtChar_ = Value;
      break;
    default:
      break;
  }
  // Without an owner the characters are only stored.
  if (OwnerComm_ != nullptr) OwnerComm_->UpdateDataControlBlock();
}

// --- TThreadComm: construction and configuration ---

TThreadComm::TThreadComm() : EventChars_(std::make_unique<TCommEventChars>(this)) {}

TThreadComm::~TThreadComm() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the port is closed as far as it could be.
  }
}

void TThreadComm::SetDeviceName(const std::string& Value) {
  if (Enabled()) return;
  if (Value != DeviceName_) DeviceName_ = Value;
}

void TThreadComm::SetReadBufSize(std::uint16_t Value) {
  if (!Enabled() && Value != ReadBufSize_) ReadBufSize_ = Value;
}

void TThreadComm::SetWriteBufSize(std::uint16_t Value) {
  if (!Enabled() && Value != WriteBufSize_) WriteBufSize_ = Value;
}

void TThreadComm::SetSuspendTime(std::uint32_t Value) {
  if (!Enabled() && Value != SuspendTime_) SuspendTime_ = Value;
}

void TThreadComm::SetMonitorEvents(TCommEventTypes Value) {
  if (!Enabled() && Value != MonitorEvents_) MonitorEvents_ = Value;
}

void TThreadComm::SetBaudRate(TBaudRate Value) {
  // A value the port refused has already been stored, so setting the same value again returns here
  // and does not retry the port.
  if (Value == BaudRate_) return;
  BaudRate_ = Value;
  UpdateDataControlBlockLock();
}

void TThreadComm::SetParity(TParity Value) {
  if (Value == Parity_) return;
  Parity_ = Value;
  UpdateDataControlBlockLock();
}

void TThreadComm::SetStopBits(TStopBits Value) {
  if (Value == StopBits_) return;
  StopBits_ = Value;
  UpdateDataControlBlockLock();
}

void TThreadComm::SetDataBits(TDataBits Value) {
  if (Value == DataBits_) return;
  DataBits_ = Value;
  UpdateDataControlBlockLock();
}

void TThreadComm::SetOptions(TCommOptions Value) {
  if (Value == Options_) return;
  Options_ = Value;
  UpdateDataControlBlockLock();
}

void TThreadComm::SetFlowControl(TFlowControl Value) {
  if (Value == FlowControl_) return;
  FlowControl_ = Value;
  UpdateDataControlBlockLock();
}

// PortLock is recursive, so a thread that already holds it through Lock() can change a setting
// without blocking itself.
void TThreadComm::UpdateDataControlBlockLock() {
  std::lock_guard lock(PortLock);
  UpdateDataControlBlock();
}

// Reads the port's current block, overwrites the fields this component manages and writes it back.
// Open can use it because AssignHandle has already set PortOpen by then.
void TThreadComm::UpdateDataControlBlock() {
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  if (!Enabled() || port == nullptr) return;
  // The result is not looked at here; Open makes the same call again and reports a refusal.
  port->SetupComm(ReadBufSize_, WriteBufSize_);
  // Whatever the steps below do not set keeps the value the port reported: its flow control,
  // binary mode and abort-on-error setting are never changed here.
  port->GetCommState(DataControlBlock);
  CommDcb& dcb = DataControlBlock;
  dcb.BaudRate = BitsPerSecond(BaudRate_);
  dcb.Parity = ParityCode(Parity_);
  dcb.StopBits = StopBitsCode(StopBits_);
  dcb.ByteSize = ByteSize(DataBits_);
  dcb.XonChar = EventChars_->XOnChar();
  dcb.XoffChar = EventChars_->XOffChar();
  dcb.ErrorChar = EventChars_->ErrorChar();
  dcb.EofChar = EventChars_->EofChar();
  dcb.EvtChar = EventChars_->EvtChar();
  // In a Win32 control block XoffLim counts free bytes and XonLim used ones. With the default
  // 4096-byte input queue, XOFF goes out once more than 3072 bytes wait and XON once fewer than
  // 1024 do, provided the port's own flow control is on.
  dcb.XonLim = 1024;
  dcb.XoffLim = 1024;
  dcb.fParity = Options_.Contains(coParityCheck);
  dcb.fDsrSensitivity = Options_.Contains(coDsrSensitivity);
  dcb.fTXContinueOnXoff = Options_.Contains(coIgnoreXOff);
  dcb.fErrorChar = Options_.Contains(coErrorChar);
  dcb.fNull = Options_.Contains(coNullStrip);
  if (const serial_os::OsError error = port->SetCommState(dcb)) {
    RaiseCommError(kErrDataControlBlock, error);
  }
}

void TThreadComm::UpdateCommTimeouts() {
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  if (port == nullptr) return;
  const std::uint32_t rate = BitsPerSecond(BaudRate_);
  CommTimeouts timeouts{};
  // The total time-out ends a read after 1000 ms whatever its count, since the multiplier is 0.
  // The interval between bytes is set so long that it does not end the read first.
  timeouts.ReadIntervalTimeout = kMaxDword;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 1000;
  // Milliseconds per byte by integer division: 9600 gives 2, 19200 gives 1, and 38400 gives 0.
  // With the constant also 0, a multiplier of 0 means writes have no total time-out. An unknown
  // rate takes the same path instead of dividing by zero.
  timeouts.WriteTotalTimeoutMultiplier = rate != 0 ? 19200 / rate : 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (const serial_os::OsError error = port->SetCommTimeouts(timeouts)) {
    RaiseCommError(kErrCommTimeouts, error);
  }
}

// --- TThreadComm: opening and closing ---

void TThreadComm::AssignHandle(std::shared_ptr<serial_os::CommPort> port) {
  // Must be worked out before the move, which leaves port null.
  const bool open = port != nullptr;
  {
    std::lock_guard lock(handle_mutex_);
    Handle_ = std::move(port);
  }
  PortOpen.store(open);
}

std::shared_ptr<serial_os::CommPort> TThreadComm::CurrentHandle() const {
  std::lock_guard lock(handle_mutex_);
  return Handle_;
}

void TThreadComm::CreateHandle() {
  OpenError error;
  AssignHandle(serial_os::OpenCommPort(DeviceName_, &error));
  // Stored before the device check below, so that NotSerialPort replaces the back-end's result
  // instead of being overwritten by it.
  SetLastOpenError(error);
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  if (port == nullptr) return;
  if (!port->IsCharacterDevice()) {
    SetLastOpenError({DeviceError::NotSerialPort, 0});
    // Clears PortOpen as well, which makes Open skip the time-outs, settings and event thread.
    DestroyHandle();
    return;
  }
  port->SetCommMask(kAllCommEvents);  // the event thread narrows it to MonitorEvents
}

void TThreadComm::DestroyHandle() {
  AssignHandle(nullptr);
}

void TThreadComm::CheckOpen() const {
  if (Enabled()) RaiseCommError(kErrPortAlreadyOpen, -1);
}

// A refused opening or refused queue sizes are only noted while PortLock is held and raised after
// it is released. Failures of the two update calls leave directly as exceptions, and the guard
// releases the lock.
void TThreadComm::Open() {
  const TextId* pattern = nullptr;
  std::int32_t code = 0;
  {
    std::lock_guard lock(PortLock);
    if (Enabled()) {
      pattern = &kErrPortAlreadyOpen;
      code = -1;
    } else {
      // Cleared before the event thread exists; otherwise the first events after a reopening would
      // find the flag of the last Close and be dropped.
      closing_.store(false);
      // A CreateHandle of a derived class that does not tell why it failed leaves {}: unknown.
      SetLastOpenError({});
      CreateHandle();
      if (Enabled()) {
        // Either may raise; the device then stays open without an event thread.
        UpdateCommTimeouts();
        UpdateDataControlBlock();
        const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
        // A refusal here does not stop the opening: the event thread is still started, and the
        // error is raised at the end.
        if (const serial_os::OsError error = port->SetupComm(ReadBufSize_, WriteBufSize_)) {
          pattern = &kErrBuffers;
          code = error;
        }
        try {
          auto thread =
              std::make_unique<TCommEventThread>(port, MonitorEvents_, SuspendTime_, Dispatcher_);
          // Set before Start, so that the first mask the thread delivers already has a handler.
          thread->SetOnCommEvent([this](TCommEventThread* Sender, std::uint32_t Mask) {
            HandleCommEvent(Sender, Mask);
          });
          thread->Start();
          // Handed over only after Start has succeeded, so Close never waits for a thread that did
          // not start.
          EventThread = std::move(thread);
        } catch (const std::system_error& error) {
          EventThread.reset();
          DestroyHandle();
          SetLastOpenError({DeviceError::Other, error.code().value()});
        } catch (const std::exception&) {
          EventThread.reset();
          DestroyHandle();
          SetLastOpenError({DeviceError::Other, 0});
        }
      }
    }
  }
  if (pattern != nullptr) RaiseCommError(*pattern, code);
}

void TThreadComm::Close() {
  if (!Enabled()) return;
  // Set before waiting for PortLock, so handlers fall silent even while another thread's Read
  // still holds the lock, which can take about a second.
  closing_.store(true);
  std::lock_guard lock(PortLock);
  if (EventThread) {
    EventThread->SetOnCommEvent(nullptr);
    // Requested before the wait is broken below, so that the woken thread finds the request
    // instead of settling into another wait.
    EventThread->Terminate();
    if (const std::shared_ptr<serial_os::CommPort> port = CurrentHandle()) {
      // The empty mask ends a wait in progress; the abort also covers a thread that is just about
      // to begin its next wait.
      port->SetCommMask(0);
      port->AbortWaitCommEvent();
    }
    // The thread must have ended before its object is destroyed and the component drops the
    // device.
    EventThread->WaitFor();
    EventThread.reset();
  }
  DestroyHandle();
}

// --- TThreadComm: I/O ---

std::int32_t TThreadComm::Write(const void* buffer, std::uint32_t count) {
  if (!Enabled()) return -1;
  // The port may close between the check above and getting the lock, so the handle is tested again
  // under it.
  std::lock_guard lock(PortLock);
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  if (port == nullptr) return -1;
  const serial_os::CommPort::Transfer result = port->Write(buffer, count);
  // On Win32 an error can block further transfers until it is cleared, so it is cleared here for
  // the next call's sake.
  if (result.error != 0) port->ClearCommError(nullptr, nullptr);
  return ClampToInt32(result.bytes);
}

std::int32_t TThreadComm::Read(void* buffer, std::uint32_t count) {
  if (!Enabled()) return -1;
  std::lock_guard lock(PortLock);
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  if (port == nullptr) return -1;
  // Clears an error left from earlier, which could otherwise make this read fail at once.
  port->ClearCommError(nullptr, nullptr);
  if (count == 0) {
    port->ClearCommError(nullptr, nullptr);
    return 0;
  }
  const serial_os::CommPort::Transfer result = port->Read(buffer, count);
  if (result.error != 0) port->ClearCommError(nullptr, nullptr);
  return ClampToInt32(result.bytes);
}

// Takes no PortLock, so it need not wait while a Read on another thread holds the lock for its
// time-out.
std::int32_t TThreadComm::InQueCount() {
  const std::shared_ptr<serial_os::CommPort> port = Enabled() ? CurrentHandle() : nullptr;
  if (port == nullptr) return -1;
  CommStatus status{};
  if (port->ClearCommError(nullptr, &status) != 0) return 0;
  return ClampToInt32(status.cbInQue);
}

std::int32_t TThreadComm::OutQueCount() {
  const std::shared_ptr<serial_os::CommPort> port = Enabled() ? CurrentHandle() : nullptr;
  if (port == nullptr) return -1;
  CommStatus status{};
  if (port->ClearCommError(nullptr, &status) != 0) return 0;
  return ClampToInt32(status.cbOutQue);
}

// Works without PortLock: a Read in progress holds it, and the abort could not cut that read short
// if it had to wait for the lock first.
void TThreadComm::PurgeIn() {
  if (const auto port = Enabled() ? CurrentHandle() : nullptr) {
    port->PurgeComm(kPurgeRxAbort | kPurgeRxClear);
  }
}

void TThreadComm::PurgeOut() {
  if (const auto port = Enabled() ? CurrentHandle() : nullptr) {
    port->PurgeComm(kPurgeTxAbort | kPurgeTxClear);
  }
}

// --- TThreadComm: modem control and status ---

void TThreadComm::EscapeComm(std::int32_t Function) {
  if (!Enabled()) RaiseCommError(kErrPortNotOpen, -1);
  serial_os::OsError error = 0;
  {
    std::lock_guard lock(PortLock);
    const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
    if (port == nullptr) RaiseCommError(kErrPortNotOpen, -1);
    error = port->EscapeCommFunction(static_cast<std::uint32_t>(Function));
  }
  // Raised outside the block, after PortLock has been released.
  if (error != 0) RaiseCommError(kErrEscapeComm, error);
}

void TThreadComm::SetDTRState(bool State) {
  EscapeComm(static_cast<std::int32_t>(State ? kSetDtr : kClrDtr));
}

void TThreadComm::SetRTSState(bool State) {
  EscapeComm(static_cast<std::int32_t>(State ? kSetRts : kClrRts));
}

void TThreadComm::SetBREAKState(bool State) {
  EscapeComm(static_cast<std::int32_t>(State ? kSetBreak : kClrBreak));
  // EscapeComm has released PortLock by now, so the port may have closed in between; the purge is
  // then skipped.
  if (!Enabled()) return;
  std::lock_guard lock(PortLock);
  if (const std::shared_ptr<serial_os::CommPort> port = CurrentHandle()) {
    port->PurgeComm(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
  }
}

void TThreadComm::SetXONState(bool State) {
  EscapeComm(static_cast<std::int32_t>(State ? kSetXon : kSetXoff));
}

bool TThreadComm::GetModemState(std::int32_t Index) {
  std::uint32_t bit = 0;
  switch (Index) {
    case 1:
      bit = kMsCtsOn;
      break;
    case 2:
      bit = kMsDsrOn;
      break;
    case 3:
      bit = kMsRingOn;
      break;
    case 4:
      bit = kMsRlsdOn;
      break;
    default:
      return false;
  }
  const std::shared_ptr<serial_os::CommPort> port = Enabled() ? CurrentHandle() : nullptr;
  if (port == nullptr) return false;
  std::uint32_t status = 0;
  // A failed status query gives false, the same answer as a line that is off.
  return port->GetCommModemStatus(&status) == 0 && (status & bit) != 0;
}

bool TThreadComm::GetComState(std::int32_t Index) {
  const std::shared_ptr<serial_os::CommPort> port = Enabled() ? CurrentHandle() : nullptr;
  if (port == nullptr) return false;
  CommStatus status{};
  if (port->ClearCommError(nullptr, &status) != 0) return false;
  switch (Index) {
    case 2:
      return status.fDsrHold;
    case 3:
      return status.fRlsdHold;
    case 4:
      return status.fXoffHold;
    case 5:
      return status.fXoffSent;
    default:
      // Index 1 ends up here too, along with any unknown index.
      return status.fCtsHold;
  }
}

// --- TThreadComm: line events ---

void TThreadComm::HandleCommEvent(TCommEventThread* /*Sender*/, std::uint32_t Mask) {
  const std::shared_ptr<serial_os::CommPort> port = CurrentHandle();
  std::uint32_t errors = 0;
  CommStatus status{};
  // One call supplies both the error bits for OnError and the queue count for OnRxChar. With no
  // port both stay zero, so OnRxChar is not called.
  if (port != nullptr) port->ClearCommError(&errors, &status);

  // A handler may close the port; from then on no further handler is called.
  const auto call = [&](std::uint32_t bit, const TNotifyEvent& handler) {
    // closing_ is read again for each handler, because the one before may have called Close.
    if ((Mask & bit) && handler && !closing_.load()) handler(this);
  };
  call(kEvBreak, OnBreak);
  call(kEvCts, OnCts);
  call(kEvDsr, OnDsr);
  if ((Mask & kEvErr) && OnError && !closing_.load()) {
    OnError(this, static_cast<std::int32_t>(errors));
  }
  call(kEvRing, OnRing);
  call(kEvRlsd, OnRlsd);
  // The reader thread may have emptied the queue before this event arrived; with a count of 0
  // there is nothing to announce.
  if ((Mask & kEvRxChar) && status.cbInQue > 0 && OnRxChar && !closing_.load()) {
    OnRxChar(this, status.cbInQue);
  }
  call(kEvRxFlag, OnRxFlag);
  call(kEvTxEmpty, OnTxEmpty);
  // Called for each mask, whichever bits it has. The status was taken before the handlers ran, so
  // cbInQue still includes bytes that OnRxChar may have read since.
  if (OnComStatEvent && !closing_.load()) OnComStatEvent(this, Mask, status);
}

// --- TComm ---

TComm::TComm() = default;
// The port is closed by the base class destructor, which runs after this one.
TComm::~TComm() = default;

}  // namespace kolt2
