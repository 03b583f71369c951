#include "exchange/exchange.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "exchange/commands.h"
#include "exchange/number_text.h"
#include "exchange/reply.h"

namespace kolt2 {

namespace {

using Clock = std::chrono::steady_clock;

// How long the window thread waits, past a query's deadline, for the reader to report it. The
// reader notices the deadline within one pass, so this only matters if it is held up.
constexpr std::chrono::milliseconds kDeadlineGrace{250};
// How long abandoning a query waits for the reader to let go of the transport. Every wait of
// the reader is cut short by the wake, so this is a safety bound only.
constexpr std::chrono::milliseconds kAbandonBound{2000};

void Sleep(std::chrono::milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

// The bit of readOnConnection_ for a command code; codes past 31 have none.
std::uint32_t ReadingBit(std::uint32_t code) {
  return code < 32 ? std::uint32_t{1} << code : 0;
}

// Nothing but blanks and control characters: over USB, what is left of a reply after its layout
// was taken (the line feed of a CRLF, a carriage return that came in a transfer of its own,
// padding), never a reply.
bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Stands in for the connection while none is attached: writes reach nothing and no reply comes.
class NoConnection final : public Transport {
 public:
  const std::string& Name() const override { return name_; }
  Framing ReplyFraming() const override { return Framing::CarriageReturn; }
  WriteResult Write(std::span<const std::uint8_t>) override { return WriteResult::NoConnection(); }
  PassResult ReadPass(LineAssembler&, PassWait& wait) override {
    wait.Wait();
    return PassResult::Nothing;
  }
  Drained Drain() override { return {}; }

 private:
  const std::string name_;
};

}  // namespace

NoReplyError::NoReplyError()
    : MessageError(
          Translatable("The cutter did not answer. Check that it is switched on and connected, "
                       "then press Connect again.")) {}

OverlongReplyError::OverlongReplyError()
    : MessageError(
          Translatable("The cutter sent a reply longer than 1023 characters; only its start was "
                       "read. Check that the connection leads to a cutter, then press Connect "
                       "again.")) {}

// The reader's wait at the start of a pass: the poll interval, or no wait at all right after a
// USB read that brought bytes, so that every transfer that is ready is taken at once rather than
// one a pass (a reply that trickles in as small transfers is then still read in time).
class CommandExchange::PassPacer final : public PassWait {
 public:
  PassPacer(exchange_os::ReaderWake& wake, std::chrono::milliseconds interval)
      : wake_(wake), interval_(interval) {}
  void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
  Woken Wait(Waitable readable) override {
    switch (wake_.Wait(interval_, readable)) {
      case exchange_os::ReaderWake::Woken::Elapsed:
        return Woken::Elapsed;
      case exchange_os::ReaderWake::Woken::Readable:
        return Woken::Readable;
      case exchange_os::ReaderWake::Woken::Signalled:
        return Woken::Cancelled;
    }
    return Woken::Cancelled;
  }

 private:
  exchange_os::ReaderWake& wake_;
  std::chrono::milliseconds interval_;
};

CommandExchange::CommandExchange(ExchangeTiming timing)
    : timing_(timing), transport_(std::make_unique<NoConnection>()) {
  reader_ = std::thread([this] { ReaderMain(); });
}

CommandExchange::~CommandExchange() {
  {
    MutexLock lock(m_);
    stop_ = true;
  }
  wake_.Signal();
  resumeCv_.NotifyAll();
  reader_.join();
}

// ---------------------------------------------------------------- window thread

void CommandExchange::Attach(std::unique_ptr<Transport> transport) {
  const bool connecting = transport != nullptr;
  if (!transport) transport = std::make_unique<NoConnection>();
  std::unique_ptr<Transport> replaced;
  {
    MutexLock lock(m_);
    AbandonLocked(nullptr);
    replaced = std::exchange(transport_, std::move(transport));
    ++connection_;
    readOnConnection_ = 0;
    gone_ = false;
    // The reader should have let go by now; if it has not, it closes the old one when it does.
    if (!IsIdleLocked()) retired_.push_back(std::move(replaced));
  }
  if (!connecting) {
    preciseTimers_.reset();
  } else if (!preciseTimers_) {
    preciseTimers_ = std::make_unique<exchange_os::PreciseTimers>();
  }
}

const Transport& CommandExchange::Attached() const {
  MutexLock lock(m_);
  return *transport_;
}

Transport* CommandExchange::IdleTransport() {
  MutexLock lock(m_);
  AbandonLocked(nullptr);
  return IsIdleLocked() ? transport_.get() : nullptr;
}

WriteResult CommandExchange::SendCommand(std::uint32_t code) {
  return SendCommand(code, nullptr);
}

WriteResult CommandExchange::SendCommand(std::uint32_t code,
                                         const std::function<std::string()>& buildText) {
  AwaitReply();
  pendingCommand_.store(code);
  const bool query = IsQuery(code);
  std::string text;
  if (query) {
    text = QueryText(code);
  } else if (buildText) {
    text = buildText();
  } else {
    return WriteResult::Of(0, 0, WriteError::None);  // neither a query nor a text: nothing sent
  }
  if (query) {
    MutexLock lock(m_);
    if (drainBeforeNextQuery_ && IsIdleLocked()) {
      DrainLocked();
      drainBeforeNextQuery_ = false;
    }
    deadline_ = Clock::now() + timing_.replyTimeout;
    awaiting_.store(1, std::memory_order_release);
  }
  const WriteResult result = WriteToMachine(text);
  if (query) {
    Sleep(timing_.queryPause);
    ResumeReader();
  }
  return result;
}

WriteResult CommandExchange::WriteToMachine(std::span<const std::uint8_t> bytes) {
  Transport* transport = nullptr;
  bool gone = false;
  {
    MutexLock lock(m_);
    // Only this thread replaces it, so it stays valid after the lock is let go.
    transport = transport_.get();
    gone = gone_;
  }
  // A device that has gone takes nothing more; asking it again would only cost the write bound.
  const WriteResult result =
      gone ? WriteResult::Of(bytes.size(), 0, WriteError::Gone) : transport->Write(bytes);
  if (!gone && result.error == WriteError::Gone) {
    MutexLock lock(m_);
    gone_ = true;
  }
  TraceWrite(*transport, bytes, result);
  return result;
}

WriteResult CommandExchange::WriteToMachine(const void* bytes, std::int32_t count) {
  if (count < 0 || bytes == nullptr) count = 0;
  return WriteToMachine(
      std::span(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(count)));
}

WriteResult CommandExchange::WriteToMachine(std::string_view text) {
  return WriteToMachine(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void CommandExchange::AwaitReply() {
  MutexLock lock(m_);
  if (awaiting_.load(std::memory_order_acquire) != 0) {
    const auto until = deadline_ + kDeadlineGrace;
    while (awaiting_.load(std::memory_order_acquire) != 0 && doneCv_.WaitUntil(m_, until)) {
    }
    GiveUpIfOverdueLocked();
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void CommandExchange::ResumeReader() {
  {
    MutexLock lock(m_);
    resumePermit_ = true;
  }
  resumeCv_.NotifyAll();
}

void CommandExchange::AbandonOutstanding() {
  MutexLock lock(m_);
  AbandonLocked(nullptr);
}

void CommandExchange::AbandonLocked(std::exception_ptr failure) {
  if (!IsIdleLocked()) {
    abandon_ = true;
    wake_.Signal();
    resumeCv_.NotifyAll();
    const auto until = Clock::now() + kAbandonBound;
    while (abandon_ && doneCv_.WaitUntil(m_, until)) {
    }
  } else {
    line_.Reset();
  }
  if (awaiting_.load(std::memory_order_acquire) != 0) OweLateReplyLocked();
  drainBeforeNextQuery_ = true;
  FinishQueryLocked(std::move(failure));
}

void CommandExchange::FinishQueryLocked(std::exception_ptr failure) {
  failure_ = std::move(failure);
  awaiting_.store(0, std::memory_order_release);
  doneCv_.NotifyAll();
}

void CommandExchange::OweLateReplyLocked() {
  owedLateReply_ = true;
  owedUntil_ = Clock::now() + 2 * timing_.replyTimeout;
}

std::exception_ptr CommandExchange::TakeReplyFailure() {
  MutexLock lock(m_);
  GiveUpIfOverdueLocked();
  return std::exchange(failure_, nullptr);
}

void CommandExchange::GiveUpIfOverdueLocked() {
  // The reader normally records the time-out itself; it may be late on a loaded machine.
  if (awaiting_.load(std::memory_order_acquire) != 0 &&
      Clock::now() >= deadline_ + kDeadlineGrace) {
    AbandonLocked(std::make_exception_ptr(NoReplyError()));
  }
}

std::chrono::milliseconds CommandExchange::TimeLeftForReply() const {
  MutexLock lock(m_);
  if (awaiting_.load(std::memory_order_acquire) == 0) return std::chrono::milliseconds{0};
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline_ + kDeadlineGrace - Clock::now());
  return std::max(left, std::chrono::milliseconds{1});
}

void CommandExchange::DrainLocked() {
  line_.Reset();
  const Drained drained = transport_->Drain();
  // A whole reply among the drained input is the late reply that was owed.
  const bool whole = transport_->ReplyFraming() == Framing::ReadPerReply ? drained.reads > 0
                                                                         : drained.carriageReturn;
  if (whole) owedLateReply_ = false;
}

bool CommandExchange::ReadOnConnection(std::uint32_t code) const {
  const std::uint32_t bit = ReadingBit(code);
  MutexLock lock(m_);
  return bit != 0 && (readOnConnection_ & bit) != 0;
}

void CommandExchange::ForgetReading(std::uint32_t code) {
  MutexLock lock(m_);
  readOnConnection_ &= ~ReadingBit(code);
}

void CommandExchange::SetWireTrace(WireTrace* trace) {
  MutexLock lock(traceMutex_);
  trace_.store(trace, std::memory_order_release);
}

void CommandExchange::TraceWrite(const Transport& transport, std::span<const std::uint8_t> bytes,
                                 const WriteResult& result) {
  if (trace_.load(std::memory_order_acquire) == nullptr) return;
  const auto at = Clock::now();
  MutexLock lock(traceMutex_);
  if (WireTrace* trace = trace_.load(std::memory_order_acquire)) {
    trace->Wrote({at, transport.Name(),
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  result});
  }
}

void CommandExchange::TraceReply(const Transport& transport, std::string_view line) {
  if (trace_.load(std::memory_order_acquire) == nullptr) return;
  const auto at = Clock::now();
  MutexLock lock(traceMutex_);
  if (WireTrace* trace = trace_.load(std::memory_order_acquire)) {
    trace->Received({at, transport.Name(), line});
  }
}

MachineStatus CommandExchange::Status() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

// ---------------------------------------------------------------- reader thread

void CommandExchange::ReaderMain() {
  exchange_os::RaiseThreadPriority();

  MutexLock lock(m_);
  for (;;) {
    while (!resumePermit_ && !stop_) resumeCv_.Wait(m_);
    if (stop_) return;
    resumePermit_ = false;
    if (!abandon_) {
      busy_ = true;
      Transport& transport = *transport_;
      const auto deadline = deadline_;
      const std::uint64_t connection = connection_;
      lock.Unlock();
      const Served served = ServeQuery(transport, deadline);
      lock.Lock();
      if (served.end == Served::End::TimedOut) {
        drainBeforeNextQuery_ = true;
        OweLateReplyLocked();
      }
      // Recorded before the query is finished, so that whoever sees the reply in sees it as read.
      if (served.end == Served::End::Replied && !served.failure && served.usable && !abandon_ &&
          connection == connection_)
        readOnConnection_ |= ReadingBit(served.code);
      if (served.end != Served::End::Cancelled) FinishQueryLocked(served.failure);
    }
    if (abandon_) {
      line_.Reset();
      abandon_ = false;
    }
    busy_ = false;
    std::vector<std::unique_ptr<Transport>> retired = std::move(retired_);
    retired_.clear();
    doneCv_.NotifyAll();
    if (!retired.empty()) {
      lock.Unlock();
      retired.clear();  // closes what they held
      lock.Lock();
    }
  }
}

bool CommandExchange::CancelRequested() {
  MutexLock lock(m_);
  return abandon_ || stop_;
}

CommandExchange::Served CommandExchange::ServeQuery(Transport& transport,
                                                    Clock::time_point deadline) {
  const bool perRead = transport.ReplyFraming() == Framing::ReadPerReply;
  PassPacer pacer(wake_, timing_.pollInterval);
  for (;;) {
    if (CancelRequested()) return {};
    // A reply may already wait in the receive area, left by the read of an earlier one.
    if (auto served = TakeReply(transport, Clock::now())) return *served;

    const bool freshLine = line_.Fill() == 0 && !line_.HasWaitingBytes();
    const PassResult pass = transport.ReadPass(line_, pacer);
    if (CancelRequested()) return {};
    const auto now = Clock::now();
    if (pass == PassResult::Bytes) {
      lastBytes_ = now;
      readsInLine_ = freshLine ? 1 : readsInLine_ + 1;
    }
    if (auto served = TakeReply(transport, now)) return *served;
    // A failed read ends the reply with what has come so far (often nothing); the parse then
    // reports it.
    if (pass == PassResult::Failed) return Deliver(transport, line_.TakePartial());

    pacer.SetInterval(perRead && pass == PassResult::Bytes ? std::chrono::milliseconds{0}
                                                           : timing_.pollInterval);
    // A part of a USB reply that never took the awaited layout is handed over once the device
    // has gone quiet, and its parse reports it.
    if (perRead && line_.Fill() > 0 && now - lastBytes_ >= timing_.usbQuietGap) {
      const std::string part = line_.TakePartial();
      if (!DropAsLateReply(part)) return Deliver(transport, part);
      continue;
    }
    if (now >= deadline) {
      line_.Reset();
      return {Served::End::TimedOut, std::make_exception_ptr(NoReplyError())};
    }
  }
}

std::optional<CommandExchange::Served> CommandExchange::TakeReply(Transport& transport,
                                                                  Clock::time_point now) {
  const bool perRead = transport.ReplyFraming() == Framing::ReadPerReply;
  while (std::optional<std::string> line = line_.NextLine()) {
    const bool cut = line_.LastLineCut();
    if (perRead && !cut && IsBlank(*line)) continue;
    if (DropAsLateReply(*line)) continue;
    return Deliver(transport, *line, cut);
  }
  if (!perRead || line_.Fill() == 0) return std::nullopt;

  // Over USB a reply needs no line end: it is whole once it has the awaited reply's layout.
  const std::string_view part = line_.Partial();
  if (IsBlank(part)) {
    (void)line_.TakePartial();
    return std::nullopt;
  }
  const std::uint32_t code = pendingCommand_.load();
  if (!FitsReplyShape(part, code)) return std::nullopt;
  // A device sends a reply in one transfer, so one read brings it whole. One that came in parts
  // has come to its end once its closing ";" is in; the hard-clip reply, whose last field runs to
  // the end of the line, once the device has then been quiet for a pass.
  if (readsInLine_ > 1 && !ReplyHasClosingMark(code) && now - lastBytes_ < timing_.pollInterval)
    return std::nullopt;
  const std::string line = line_.TakePartial();
  if (DropAsLateReply(line)) return std::nullopt;
  return Deliver(transport, line);
}

bool CommandExchange::DropAsLateReply(std::string_view line) {
  MutexLock lock(m_);
  if (!owedLateReply_) return false;
  if (Clock::now() >= owedUntil_) {
    owedLateReply_ = false;
    return false;
  }
  if (!FitsReplyShape(line, pendingCommand_.load())) {
    owedLateReply_ = false;
    return true;
  }
  // It looks like the awaited reply. Should the late one still come, it will be waiting when
  // the next query is written, so drain again then.
  drainBeforeNextQuery_ = true;
  return false;
}

CommandExchange::Served CommandExchange::Deliver(Transport& transport, std::string_view line,
                                                 bool cut) {
  TraceReply(transport, line);
  Served served{Served::End::Replied, nullptr, pendingCommand_.load()};
  {
    std::lock_guard lock(statusMutex_);
    try {
      ParseReply(line, served.code, status_);
      // Every model rule goes by the name: without one, nothing may be written by a model's rule.
      if (served.code == IdentityQuery) served.usable = !status_.ModelName.empty();
    } catch (const ConversionError&) {
      // The values before the bad field keep their new values; the query is over either way,
      // and the window thread reports the error where it waits next.
      served.failure = std::current_exception();
    }
  }
  // A line that did not fit is reported as such, whatever its start parsed to: the reader has
  // dropped the rest of it.
  if (cut) served.failure = std::make_exception_ptr(OverlongReplyError());
  return served;
}

}  // namespace kolt2
