// The command exchange: the only path between the tool and the machine.
//
// SendCommand and WriteToMachine run on the window thread. A reader thread (ReadThread) collects
// one reply line per query over the current transport and parses it into MachineStatus. At most
// one query is outstanding; AwaitingReply carries the hand-off between the two threads.
//
// Bounded waits (the protocol itself defines none):
//  * A reply is awaited at most ExchangeTiming::replyTimeout after its query was written. The
//    reader then gives the query up and records a NoReplyError for it.
//  * A failure of a query (no reply, or a reply that did not convert) is raised once, by the next
//    SendCommand on the window thread, before it writes anything. TakeReplyFailure() hands it
//    over to a caller that does not send anything further; TimeLeftForReply() tells that caller
//    when to ask again.
//  * A query that was given up still owes its reply. Input waiting when the next query is
//    written is drained first. While a reply is still owed (up to twice the reply time-out), a
//    line that does not have the layout of the awaited reply is dropped as that late reply, so
//    it is never parsed as the answer to a later query.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "common/unique_fd.h"
#include "exchange/line_assembler.h"
#include "exchange/machine_status.h"
#include "exchange/transport.h"

namespace kolt2 {

struct ExchangeTiming {
  std::chrono::milliseconds pollInterval{20};      // the reader's pass
  std::chrono::milliseconds queryPause{30};        // after a query is written, before the wake
  std::chrono::milliseconds serialWritePause{20};  // after every serial write
  std::chrono::milliseconds replyTimeout{2000};    // longest wait for one reply
  std::chrono::milliseconds usbQuietGap{150};      // a USB reply without line end ends after this
  std::chrono::milliseconds writeTimeout{1000};    // longest wait for a direct USB write
};

// Raised where the window thread waits for a reply that did not come in time.
class NoReplyError : public std::runtime_error {
 public:
  NoReplyError();
};

// Raised where the window thread waits next, after a reply line longer than the reader takes.
class OverlongReplyError : public std::runtime_error {
 public:
  OverlongReplyError();
};

class CommandExchange {
 public:
  CommandExchange(SerialPort& serial, VendorUsb& vendor, ExchangeTiming timing = {});
  ~CommandExchange();
  CommandExchange(const CommandExchange&) = delete;
  CommandExchange& operator=(const CommandExchange&) = delete;

  // ---- window thread ----

  // Sends one numbered command. Waits for the outstanding reply first (raising the failure of
  // the previous query, if it failed), then writes the text; a query wakes the reader.
  // Codes 4 and 5 take their text from buildText, called after the wait; when it raises,
  // nothing is written.
  void SendCommand(std::uint32_t code);
  void SendCommand(std::uint32_t code, const std::function<std::string()>& buildText);

  // Writes bytes over the current transport. Results are not examined.
  void WriteToMachine(const void* bytes, std::int32_t count);
  void WriteToMachine(std::string_view text);

  void SetConnectionKind(ConnectionKind kind) { kind_.store(kind); }
  ConnectionKind GetConnectionKind() const { return kind_.load(); }

  // Replace the connection handles. An outstanding query is abandoned first, so a replaced
  // handle is released (closed, or VendorUsbClose'd) only when no read is in progress on it.
  void SetDirectUsbHandles(UniqueFd readHandle, UniqueFd writeHandle);
  void SetVendorUsbHandle(std::int32_t handle);
  int UsbReadHandle() const { return readFd_.load(); }
  int UsbWriteHandle() const { return writeFd_.load(); }
  std::int32_t VendorUsbHandle() const { return vendorHandle_.load(); }

  // Drops the outstanding query, if any, and forgets any unreported failure and any partial
  // line. Returns once the reader has let go of the transport.
  void AbandonOutstanding();

  // The unreported failure of the last query, or null. Forgets it. A reply that is overdue is
  // given up here as the wait in SendCommand would give it up, so a caller that sends nothing
  // further still learns that the machine stopped answering.
  std::exception_ptr TakeReplyFailure();
  // How long until an awaited reply is overdue (at least 1 ms); zero when none is awaited.
  std::chrono::milliseconds TimeLeftForReply() const;

  bool AwaitingReply() const { return awaiting_.load(std::memory_order_acquire) != 0; }
  std::uint32_t PendingCommand() const { return pendingCommand_.load(); }

  // MachineStatus, read and written under the lock that a parse holds.
  MachineStatus Status() const;
  template <typename F>
  auto WithStatus(F&& f) {
    std::lock_guard lock(statusMutex_);
    return f(status_);
  }

  const ExchangeTiming& Timing() const { return timing_; }

 private:
  enum class Wake { Data, Timeout, Cancelled };

  void AwaitReply();
  void ResumeReader();
  void AbandonLocked(std::unique_lock<std::mutex>& lock);
  // Gives the outstanding query up, recording a NoReplyError, once its reply is overdue.
  void GiveUpIfOverdueLocked(std::unique_lock<std::mutex>& lock);
  void DrainInputLocked();
  void ReaderMain();
  void ServeQuery(std::chrono::steady_clock::time_point deadline);
  bool CancelRequested();
  Wake SleepOrWait(int fd, std::chrono::milliseconds timeout);
  enum class Pass { Nothing, Bytes, Failed };
  Pass ReadPass(ConnectionKind kind);
  void Deliver(std::string_view line, bool cut = false);
  bool DropAsLateReply(std::string_view line);
  void OweLateReplyLocked();
  void RecordFailure(std::exception_ptr failure);
  void FinishQuery();
  void DirectWrite(const std::uint8_t* bytes, std::size_t count);

  SerialPort& serial_;
  VendorUsb& vendor_;
  const ExchangeTiming timing_;

  std::atomic<ConnectionKind> kind_{ConnectionKind::DirectUsb};
  std::atomic<std::int32_t> awaiting_{0};
  std::atomic<std::uint32_t> pendingCommand_{0};

  // Connection handles: owned here, written on the window thread while the reader is idle, read
  // by the reader on every pass.
  UniqueFd readOwner_, writeOwner_;
  std::atomic<int> readFd_{-1}, writeFd_{-1};
  std::atomic<std::int32_t> vendorHandle_{-1};

  mutable std::mutex statusMutex_;
  MachineStatus status_;

  // Reader hand-off. m_ guards everything below it.
  mutable std::mutex m_;
  std::condition_variable resumeCv_;  // reader waits here while suspended
  std::condition_variable doneCv_;    // window thread waits here for a reply or an ack
  bool resumePermit_ = false;         // a resume that came before the reader suspended
  bool stop_ = false;
  bool abandon_ = false;
  bool busy_ = false;  // the reader is serving a query
  bool drainBeforeNextQuery_ = false;
  bool owedLateReply_ = false;  // a given-up query's reply may still arrive
  std::chrono::steady_clock::time_point owedUntil_{};
  std::chrono::steady_clock::time_point deadline_{};
  std::exception_ptr failure_;

  UniqueFd wakeFd_;     // eventfd that cuts the reader's waits short
  LineAssembler line_;  // reader's reply line; touched by others only while the reader is idle
  std::chrono::steady_clock::time_point lastBytes_{};
  bool lineEndsSeen_ = false;  // the USB device ends its replies with a carriage return

  std::thread reader_;
};

}  // namespace kolt2
