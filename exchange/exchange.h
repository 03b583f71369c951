// The command exchange: the only path between the tool and the machine.
//
// SendCommand and WriteToMachine run on the window thread. A reader thread (ReadThread) collects
// one reply line per query over the attached transport and parses it into MachineStatus. At most
// one query is outstanding; AwaitingReply carries the hand-off between the two threads.
//
// The connection is a Transport (exchange/transport.h) that the window attaches after opening
// it; the exchange knows nothing of its kind beyond the framing it states.
//
// Bounded waits (the protocol itself defines none):
//  * A reply is awaited at most ExchangeTiming::replyTimeout after its query was written. The
//    reader then gives the query up and records a NoReplyError for it.
//  * A failure of a query (no reply, or a reply that did not convert) is raised once, by the next
//    AwaitReply on the window thread (SendCommand's first step), before anything is written.
//    TakeReplyFailure() hands it over to a caller that does not wait; TimeLeftForReply() tells
//    that caller when to ask again.
//  * A query that was given up still owes its reply. Input waiting when the next query is
//    written is drained first. While a reply is still owed (up to twice the reply time-out), a
//    line that does not have the layout of the awaited reply is dropped as that late reply, so
//    it is never parsed as the answer to a later query.
//
// Replies over a ReadPerReply transport (both USB kinds) are taken as the device sends them: a
// read that brings the whole awaited reply hands it over at once, whether or not a line end
// follows it; a part of a reply waits for the rest, as the awaited reply's layout tells (a reply
// that came in parts and whose layout has no closing ";", the hard-clip reply, is whole once the
// device has then been quiet for a pass). A part that never completes that layout (garbage, a cut
// reply) is handed over once the device has been quiet for ExchangeTiming::usbQuietGap, and its
// parse reports it. Blanks and line ends left over after a reply are no reply.
//
// What was read on this connection: the exchange records which replies were parsed without error
// since the connection was attached, so that a caller writes back only values it read from the
// machine it is talking to. Every Attach forgets them, whatever it attaches.
//
// A connection that has gone: once a write reports the device gone (WriteError::Gone), every
// later write until the next Attach fails at once the same way, without touching the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/message.h"
#include "common/thread_annotations.h"
#include "exchange/line_assembler.h"
#include "exchange/machine_status.h"
#include "exchange/os/reader_wake.h"
#include "exchange/transport.h"
#include "exchange/wire_trace.h"

namespace kolt2 {

struct ExchangeTiming {
  std::chrono::milliseconds pollInterval{20};    // the reader's pass
  std::chrono::milliseconds queryPause{30};      // after a query is written, before the wake
  std::chrono::milliseconds replyTimeout{2000};  // longest wait for one reply
  // A part of a USB reply that never completes the awaited layout is handed over after the
  // device has been quiet this long.
  std::chrono::milliseconds usbQuietGap{150};
};

// Raised where the window thread waits for a reply that did not come in time.
class NoReplyError : public MessageError {
 public:
  NoReplyError();
};

// Raised where the window thread waits next, after a reply line longer than the reader takes.
class OverlongReplyError : public MessageError {
 public:
  OverlongReplyError();
};

class CommandExchange {
 public:
  // Starts the reader thread, suspended. Throws std::system_error when it cannot.
  explicit CommandExchange(ExchangeTiming timing = {});
  ~CommandExchange();
  CommandExchange(const CommandExchange&) = delete;
  CommandExchange& operator=(const CommandExchange&) = delete;

  // ---- window thread ----

  // Makes `transport` the connection; null leaves none. An outstanding query is abandoned first
  // (as AbandonOutstanding does), then the transports are swapped, and the replaced one is
  // destroyed (closing what it held) as soon as the reader has let go of it: here, normally.
  void Attach(std::unique_ptr<Transport> transport);

  // The attached transport, to look at (its name, what it is); an object that is no connection
  // when none is attached. Valid until the next Attach. To read or write through it, a caller
  // takes it with IdleTransport.
  const Transport& Attached() const;

  // The attached transport for a caller that uses the connection itself for a moment (the
  // connection list probes a device it is connected to through it): an outstanding query is
  // abandoned first, and the reader stays idle until the next SendCommand. Valid until then or
  // the next Attach. Null when the reader has not let go in time.
  Transport* IdleTransport();

  // Sends one numbered command. Runs AwaitReply first (raising the failure of the previous
  // query, if it failed), then writes the text; a query wakes the reader. Codes 4 and 5 take
  // their text from buildText, called after the wait; when it raises, nothing is written.
  // Returns what became of the write (an empty write for a code with no text).
  WriteResult SendCommand(std::uint32_t code);
  WriteResult SendCommand(std::uint32_t code, const std::function<std::string()>& buildText);

  // Writes bytes over the attached transport, in one write, and says what became of them
  // (NotConnected with nothing attached). Waits for no reply. A count below 0 writes nothing.
  // Once a write on this connection found the device gone, fails at once with Gone. The write
  // and its result are reported to the wire trace.
  WriteResult WriteToMachine(std::span<const std::uint8_t> bytes);
  WriteResult WriteToMachine(const void* bytes, std::int32_t count);
  WriteResult WriteToMachine(std::string_view text);

  // Waits until the outstanding reply has been parsed, or until it is overdue (then it is given
  // up with a NoReplyError), never longer than about the reply time-out. Then raises the failure
  // of the last query, once, if it failed. Returns at once when no reply is awaited. This is
  // SendCommand's first step, for a caller that must know a reply is in before it goes on.
  void AwaitReply();

  // Drops the outstanding query, if any, and forgets any unreported failure and any partial
  // line. Returns once the reader has let go of the transport.
  void AbandonOutstanding();

  // The unreported failure of the last query, or null. Forgets it. A reply that is overdue is
  // given up here as AwaitReply would give it up, so a caller that sends nothing further still
  // learns that the machine stopped answering.
  std::exception_ptr TakeReplyFailure();
  // How long until an awaited reply is overdue (at least 1 ms); zero when none is awaited.
  std::chrono::milliseconds TimeLeftForReply() const;

  // True when the reply to query `code` has been parsed without error since the connection was
  // attached. A reply that did not convert or did not fit, one that came for a connection
  // replaced since, and an identity reply that names no model count as not read.
  bool ReadOnConnection(std::uint32_t code) const;
  // Forgets that the reply to `code` was read: the values it stored no longer stand for what the
  // machine holds.
  void ForgetReading(std::uint32_t code);

  // Reports every write and every reply line to `trace` from now on; null stops it. Once this
  // has returned, no call to the trace set before is running or will start. See wire_trace.h for
  // the threads the calls come on. The trace must stay alive while it is set.
  void SetWireTrace(WireTrace* trace);

  // Any thread.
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
  class PassPacer;
  // How the reader's service of one query ended.
  struct Served {
    enum class End { Cancelled, Replied, TimedOut } end = End::Cancelled;
    std::exception_ptr failure;  // of a reply that did not convert, or of the time-out
    std::uint32_t code = 0;      // the command whose grammar the reply was parsed by
    // False for a reply that parsed but tells nothing to go by: an identity that names no model.
    bool usable = true;
  };

  void ResumeReader();
  // Drops the outstanding query (waiting, bounded, for the reader to let go of the transport)
  // and ends it with `failure`.
  void AbandonLocked(std::exception_ptr failure) KOLT2_REQUIRES(m_);
  // Gives the outstanding query up, recording a NoReplyError, once its reply is overdue.
  void GiveUpIfOverdueLocked() KOLT2_REQUIRES(m_);
  // The end of a query, whatever ended it: its failure (or null) is kept for the window thread,
  // AwaitingReply clears and whoever waits for the reply is woken.
  void FinishQueryLocked(std::exception_ptr failure) KOLT2_REQUIRES(m_);
  void OweLateReplyLocked() KOLT2_REQUIRES(m_);
  void DrainLocked() KOLT2_REQUIRES(m_);
  bool IsIdleLocked() const KOLT2_REQUIRES(m_) { return !busy_ && !resumePermit_; }

  void ReaderMain();
  Served ServeQuery(Transport& transport, std::chrono::steady_clock::time_point deadline);
  // Hands over a reply that the assembler holds now, if it holds one.
  std::optional<Served> TakeReply(Transport& transport, std::chrono::steady_clock::time_point now);
  bool CancelRequested();
  bool DropAsLateReply(std::string_view line);
  Served Deliver(Transport& transport, std::string_view line, bool cut = false);

  void TraceWrite(const Transport& transport, std::span<const std::uint8_t> bytes,
                  const WriteResult& result);
  void TraceReply(const Transport& transport, std::string_view line);

  const ExchangeTiming timing_;

  std::atomic<std::int32_t> awaiting_{0};
  std::atomic<std::uint32_t> pendingCommand_{0};

  mutable std::mutex statusMutex_;
  MachineStatus status_;

  // The reader hand-off.
  mutable Mutex m_;
  CondVar resumeCv_;  // the reader waits here while suspended
  CondVar doneCv_;    // the window thread waits here for a reply or for the reader to let go
  // Never null: an object that is no connection stands in for none.
  std::unique_ptr<Transport> transport_ KOLT2_GUARDED_BY(m_);
  // Replaced transports the reader had not let go of yet; it destroys them when it does.
  std::vector<std::unique_ptr<Transport>> retired_ KOLT2_GUARDED_BY(m_);
  bool resumePermit_ KOLT2_GUARDED_BY(m_) = false;  // a resume before the reader suspended
  bool stop_ KOLT2_GUARDED_BY(m_) = false;
  bool abandon_ KOLT2_GUARDED_BY(m_) = false;
  bool busy_ KOLT2_GUARDED_BY(m_) = false;  // the reader is serving a query
  bool drainBeforeNextQuery_ KOLT2_GUARDED_BY(m_) = false;
  bool owedLateReply_ KOLT2_GUARDED_BY(m_) = false;  // a given-up query's reply may still come
  std::chrono::steady_clock::time_point owedUntil_ KOLT2_GUARDED_BY(m_){};
  std::chrono::steady_clock::time_point deadline_ KOLT2_GUARDED_BY(m_){};
  std::exception_ptr failure_ KOLT2_GUARDED_BY(m_);
  // Counts the Attach calls, so that a reply the reader parsed for a connection replaced
  // meanwhile is not recorded as read on the new one.
  std::uint64_t connection_ KOLT2_GUARDED_BY(m_) = 0;
  std::uint32_t readOnConnection_ KOLT2_GUARDED_BY(m_) = 0;  // bit `code` per reply parsed
  bool gone_ KOLT2_GUARDED_BY(m_) = false;                   // a write found the device gone

  // The wire trace: read with one atomic load when nothing listens; traceMutex_ is held around
  // each call and around a change, so a trace that is replaced is no longer called.
  std::atomic<WireTrace*> trace_{nullptr};
  Mutex traceMutex_;

  exchange_os::ReaderWake wake_;  // cuts the reader's waits short
  // Held while a connection is attached, so that the passes and pauses keep their times. Window
  // thread.
  std::unique_ptr<exchange_os::PreciseTimers> preciseTimers_;
  // The reader's reply line. The reader uses it while it serves a query; the window thread only
  // while the reader is idle, under m_.
  LineAssembler line_;
  // Reader thread: when the last bytes came, and how many reads the line being assembled took.
  std::chrono::steady_clock::time_point lastBytes_{};
  int readsInLine_ = 0;

  std::thread reader_;
};

}  // namespace kolt2
