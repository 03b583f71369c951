// The serial port component: configuration, opening and closing, reads and writes under a lock,
// modem-line queries, and line events delivered on the window thread.
//
// Threads. The window thread configures the component, opens and closes it, writes and receives
// the line events. Another thread (the exchange's reader) may call Enabled, InQueCount and Read
// meanwhile. While the port is open an event thread waits for line events and hands each event
// mask to the window thread through the WindowDispatcher set with SetDispatcher.
//
// Errors. Operations that fail raise a MessageError (a std::runtime_error) whose text is one of the
// component's patterns with the code in place of "%d" (see RaiseCommError). A device that cannot be
// opened is not an error: Enabled() stays false, and LastOpenError() tells why.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/device_error.h"
#include "common/message.h"
#include "serial/comm_event_thread.h"
#include "serial/comm_types.h"
#include "serial/os/comm_port.h"

namespace kolt2 {

class TThreadComm;
class WindowDispatcher;

// Throws MessageError with pattern's "%d" replaced by code in decimal.
[[noreturn]] void RaiseCommError(TextId pattern, std::int32_t code);

// TRANSLATORS: the serial port component's errors; %d is the system's error number.
inline constexpr TextId kErrPortAlreadyOpen =
    Translatable("Port already assigned (open) (Error: %d)");
inline constexpr TextId kErrBuffers =
    Translatable("Error initializing Read/Write Buffers (Error: %d)");
inline constexpr TextId kErrDataControlBlock =
    Translatable("Error updating DataControlBlock (Error: %d)");
inline constexpr TextId kErrCommTimeouts = Translatable("Error updating CommTimeouts (Error: %d)");
inline constexpr TextId kErrEscapeComm = Translatable("EscapeCommFunction failure (Error: %d)");
inline constexpr TextId kErrPortNotOpen = Translatable("Port not open (Error: %d)");

// The five special characters of a component.
class TCommEventChars {
 public:
  // XOn 17, XOff 19, the error, end-of-file and event characters 0.
  explicit TCommEventChars(TThreadComm* Owner);
  virtual ~TCommEventChars();

  TCommEventChars(const TCommEventChars&) = delete;
  TCommEventChars& operator=(const TCommEventChars&) = delete;

  // Copies the five characters of Source (not its owner) without applying them to the port.
  void Assign(const TCommEventChars& Source);

  // Index 1 XOnChar, 2 XOffChar, 3 ErrorChar, 4 EofChar, 5 EvtChar; another index stores nothing.
  // Then, whatever the index and even for an equal value, an owner re-applies its settings to an
  // open port (which can raise "Error updating DataControlBlock").
  void SetEventChar(std::int32_t Index, char Value);

  char XOnChar() const { return XOnChar_; }
  char XOffChar() const { return XOffChar_; }
  char ErrorChar() const { return ErrorChar_; }
  char EofChar() const { return EofChar_; }
  char EvtChar() const { return EvtChar_; }
  void SetXOnChar(char Value) { SetEventChar(1, Value); }
  void SetXOffChar(char Value) { SetEventChar(2, Value); }
  void SetErrorChar(char Value) { SetEventChar(3, Value); }
  void SetEofChar(char Value) { SetEventChar(4, Value); }
  void SetEvtChar(char Value) { SetEventChar(5, Value); }

  TThreadComm* OwnerComm() const { return OwnerComm_; }

 private:
  TThreadComm* const OwnerComm_;
  char XOnChar_ = 17;
  char XOffChar_ = 19;
  char ErrorChar_ = 0;
  char EofChar_ = 0;
  char EvtChar_ = 0;
};

class TThreadComm {
 public:
  using TNotifyEvent = std::function<void(TThreadComm* Sender)>;
  using TCommErrorEvent = std::function<void(TThreadComm* Sender, std::int32_t Errors)>;
  using TCommRxCharEvent = std::function<void(TThreadComm* Sender, std::uint32_t Count)>;
  using TComStatEvent =
      std::function<void(TThreadComm* Sender, std::uint32_t Status, CommStatus ComStat)>;

  TThreadComm();
  // Closes the port.
  virtual ~TThreadComm();

  TThreadComm(const TThreadComm&) = delete;
  TThreadComm& operator=(const TThreadComm&) = delete;

  // --- Configuration (window thread) ---
  // Refused while open (nothing happens); take effect at the next Open.
  const std::string& DeviceName() const { return DeviceName_; }
  void SetDeviceName(const std::string& Value);
  std::uint16_t ReadBufSize() const { return ReadBufSize_; }
  void SetReadBufSize(std::uint16_t Value);
  std::uint16_t WriteBufSize() const { return WriteBufSize_; }
  void SetWriteBufSize(std::uint16_t Value);
  std::uint32_t SuspendTime() const { return SuspendTime_; }
  void SetSuspendTime(std::uint32_t Value);
  TCommEventTypes MonitorEvents() const { return MonitorEvents_; }
  void SetMonitorEvents(TCommEventTypes Value);

  // A new value is applied to an open port at once (UpdateDataControlBlockLock), which raises
  // "Error updating DataControlBlock" when the port rejects it; the new value is kept either way.
  // An equal value changes nothing.
  TBaudRate BaudRate() const { return BaudRate_; }
  void SetBaudRate(TBaudRate Value);
  TParity Parity() const { return Parity_; }
  void SetParity(TParity Value);
  TStopBits StopBits() const { return StopBits_; }
  void SetStopBits(TStopBits Value);
  TDataBits DataBits() const { return DataBits_; }
  void SetDataBits(TDataBits Value);
  TCommOptions Options() const { return Options_; }
  void SetOptions(TCommOptions Value);
  // Stored and reported; the port's own flow-control settings are never changed.
  TFlowControl FlowControl() const { return FlowControl_; }
  void SetFlowControl(TFlowControl Value);

  // Stored and reported only.
  std::int32_t ReadTimeout() const { return ReadTimeout_; }
  void SetReadTimeout(std::int32_t Value) { ReadTimeout_ = Value; }
  std::int32_t WriteTimeout() const { return WriteTimeout_; }
  void SetWriteTimeout(std::int32_t Value) { WriteTimeout_ = Value; }

  TCommEventChars& EventChars() { return *EventChars_; }
  const TCommEventChars& EventChars() const { return *EventChars_; }

  // Where line events are delivered; not owned, must outlive every opening that uses it. Takes
  // effect at the next Open. Without a dispatcher events are read and dropped on the event thread.
  void SetDispatcher(WindowDispatcher* dispatcher) { Dispatcher_ = dispatcher; }

  // Handlers, called on the window thread (see HandleCommEvent). Assign them on the window thread;
  // a change takes effect at the next event.
  TNotifyEvent OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
  TCommErrorEvent OnError;
  TCommRxCharEvent OnRxChar;
  TComStatEvent OnComStatEvent;

  // --- Operations ---
  void Lock() { PortLock.lock(); }
  void Unlock() { PortLock.unlock(); }
  bool Enabled() const { return PortOpen.load(); }
  // Raises "Port already assigned (open)" with -1 when the port is open.
  void CheckOpen() const;

  // Opens DeviceName, applies the settings and starts the event thread. Raises when the port is
  // open already (changing nothing), when the time-outs or settings cannot be applied (the device
  // then stays open without an event thread; Close closes it), and when the queue sizes are
  // refused (the port is then fully open).
  void Open();
  // Why the latest Open left the port closed: the reason the back-end gave for the failed open
  // (PermissionDenied when the system refused access, Busy when another program holds the port,
  // NotFound for a name with no device, ...) with its own code, or NotSerialPort with code 0 for
  // a file that opened but is not a serial port, or Other when the event thread could not start
  // (with the code of that failure, 0 when it had none). {} when it opened the port, and before
  // the first Open. An Open refused because the port is open already changes nothing. Any thread.
  OpenError LastOpenError() const { return LastOpenError_.load().error; }
  // Stops the event thread and closes the device. Window thread. From the moment Close begins no
  // handler is called; deliveries already handed to the window thread are carried out (finding no
  // handler) while Close waits, so it never waits for ever.
  void Close();

  // Bytes written, or -1 when the port is not open. Never raises; an I/O error clears the port's
  // error state and the bytes transferred so far are returned.
  std::int32_t Write(const void* buffer, std::uint32_t count);
  // Bytes read (at most count), or -1 when the port is not open. Waits at most about a second for
  // bytes not yet arrived.
  std::int32_t Read(void* buffer, std::uint32_t count);
  // Bytes waiting in the input/output queue, -1 when the port is not open, 0 when unknown.
  std::int32_t InQueCount();
  std::int32_t OutQueCount();
  void PurgeIn();
  void PurgeOut();

  // Carries out an escape function (kSetXoff, kSetXon, kSetRts, kClrRts, kSetDtr, kClrDtr,
  // kSetBreak, kClrBreak). Raises "Port not open" with -1 when closed, "EscapeCommFunction failure"
  // when the port refuses.
  void EscapeComm(std::int32_t Function);
  void SetDTRState(bool State);
  void SetRTSState(bool State);
  // Also purges both directions when it succeeds.
  void SetBREAKState(bool State);
  void SetXONState(bool State);

  // Index 1 CTS, 2 DSR, 3 RING, 4 carrier detect; false for any other index or a closed port.
  bool GetModemState(std::int32_t Index);
  // Index 2 fDsrHold, 3 fRlsdHold, 4 fXoffHold, 5 fXoffSent, any other fCtsHold; false when closed.
  bool GetComState(std::int32_t Index);

  // Applies the line settings to the open port; nothing when closed. Raises "Error updating
  // DataControlBlock" when the port rejects them. UpdateDataControlBlockLock does the same under
  // PortLock.
  void UpdateDataControlBlockLock();
  void UpdateDataControlBlock();

 protected:
  // Opens the device (Open calls it under PortLock). Sets the handle through AssignHandle; a
  // derived class may open the device differently.
  virtual void CreateHandle();
  // Closes the device. Callers hold PortLock.
  void DestroyHandle();
  // Sets the port's time-outs; raises "Error updating CommTimeouts". Only Open calls it.
  void UpdateCommTimeouts();
  // Runs on the window thread for each event mask: reads and clears the port's status, then calls
  // the handlers of the bits in Mask in a fixed order, then OnComStatEvent.
  void HandleCommEvent(TCommEventThread* Sender, std::uint32_t Mask);

  // The open device, or null. PortOpen follows it.
  void AssignHandle(std::shared_ptr<serial_os::CommPort> port);
  std::shared_ptr<serial_os::CommPort> CurrentHandle() const;

  CommDcb DataControlBlock{};  // the working copy of the port's settings; guarded by PortLock
  std::recursive_mutex PortLock;
  std::atomic<bool> PortOpen{false};
  std::unique_ptr<TCommEventThread> EventThread;  // guarded by PortLock

 private:
  // The handle is read without PortLock by InQueCount and friends on the reader thread; sharing it
  // keeps the device open until such a call has finished, also when Close runs meanwhile.
  mutable std::mutex handle_mutex_;
  std::shared_ptr<serial_os::CommPort> Handle_;  // guarded by handle_mutex_

  std::string DeviceName_ = "Com2";
  std::int32_t ReadTimeout_ = 1000;
  std::int32_t WriteTimeout_ = 1000;
  std::uint16_t ReadBufSize_ = 4096;
  std::uint16_t WriteBufSize_ = 2048;
  std::uint32_t SuspendTime_ = 5;
  TCommEventTypes MonitorEvents_ = TCommEventTypes::All();
  TBaudRate BaudRate_ = br9600;
  TParity Parity_ = paNone;
  TStopBits StopBits_ = sb10;
  TDataBits DataBits_ = da8;
  std::unique_ptr<TCommEventChars> EventChars_;
  TCommOptions Options_;
  TFlowControl FlowControl_ = fcDefault;

  WindowDispatcher* Dispatcher_ = nullptr;
  // Reason and code are read together. Aligned to its size, so that every compiler loads and
  // stores it in one instruction rather than through a runtime library call.
  struct alignas(8) StoredOpenError {
    OpenError error;
  };
  static_assert(sizeof(StoredOpenError) == alignof(StoredOpenError));
  void SetLastOpenError(OpenError error) { LastOpenError_.store(StoredOpenError{error}); }
  std::atomic<StoredOpenError> LastOpenError_{};
  // Set when Close begins, cleared by Open: handlers are not called while it is set.
  std::atomic<bool> closing_{false};
};

// The component as a window configures it. It adds nothing to TThreadComm but the declared
// defaults of its configurable properties: a value equal to its default is not recorded in a
// window description. (DeviceName and the handlers have none; MonitorEvents is declared empty
// although the constructor selects all nine events.)
class TComm : public TThreadComm {
 public:
  struct Defaults {
    static constexpr std::int32_t ReadTimeout = 1000;
    static constexpr std::int32_t WriteTimeout = 1000;
    static constexpr std::uint16_t ReadBufSize = 4096;
    static constexpr std::uint16_t WriteBufSize = 2048;
    static constexpr std::uint32_t SuspendTime = 5;
    static constexpr TCommEventTypes MonitorEvents{};
    static constexpr TBaudRate BaudRate = br9600;
    static constexpr TParity Parity = paNone;
    static constexpr TStopBits StopBits = sb10;
    static constexpr TDataBits DataBits = da8;
    static constexpr TCommOptions Options{};
    static constexpr TFlowControl FlowControl = fcDefault;
    static constexpr char XOnChar = 17;
    static constexpr char XOffChar = 19;
    static constexpr char ErrorChar = 0;
    static constexpr char EofChar = 0;
    static constexpr char EvtChar = 0;
  };

  TComm();
  ~TComm() override;
};

}  // namespace kolt2
