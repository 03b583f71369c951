#include "exchange/exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/eintr.h"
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
// the reader is cut short by the wake descriptor, so this is a safety bound only.
constexpr std::chrono::milliseconds kAbandonBound{2000};
// Draining stale input after a lost reply is bounded, so a machine that floods cannot hold the
// window thread.
constexpr int kDrainRounds = 64;
constexpr std::size_t kDirectReadSize = 256;
constexpr int kVendorReadsPerPass = 64;

int PollTimeout(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 0, 60'000));
}

void Sleep(std::chrono::milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace

NoReplyError::NoReplyError()
    : std::runtime_error(
          "The cutter did not answer. Check that it is switched on and connected, then press "
          "Connect again.") {}

OverlongReplyError::OverlongReplyError()
    : std::runtime_error(
          "The cutter sent a reply longer than 1023 characters; only its start was read. Check "
          "that the connection leads to a cutter, then press Connect again.") {}

CommandExchange::CommandExchange(SerialPort& serial, VendorUsb& vendor, ExchangeTiming timing)
    : serial_(serial),
      vendor_(vendor),
      timing_(timing),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!wakeFd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  reader_ = std::thread([this] { ReaderMain(); });
}

CommandExchange::~CommandExchange() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_.get(), &one, sizeof one);
  resumeCv_.notify_all();
  reader_.join();
  const std::int32_t h = vendorHandle_.exchange(-1);
  if (h != -1) vendor_.VendorUsbClose(h);
}

// ---------------------------------------------------------------- window thread

void CommandExchange::SendCommand(std::uint32_t code) {
  SendCommand(code, nullptr);
}

void CommandExchange::SendCommand(std::uint32_t code,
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
    return;  // a code with neither a query nor a text builder sends nothing
  }
  if (query) {
    std::lock_guard lock(m_);
    if (drainBeforeNextQuery_ && !busy_) {
      DrainInputLocked();
      drainBeforeNextQuery_ = false;
    }
    deadline_ = Clock::now() + timing_.replyTimeout;
    awaiting_.store(1, std::memory_order_release);
  }
  WriteToMachine(text);
  if (query) {
    Sleep(timing_.queryPause);
    ResumeReader();
  }
}

void CommandExchange::AwaitReply() {
  std::unique_lock lock(m_);
  if (awaiting_.load(std::memory_order_acquire) != 0) {
    doneCv_.wait_until(lock, deadline_ + kDeadlineGrace,
                       [&] { return awaiting_.load(std::memory_order_acquire) == 0; });
    GiveUpIfOverdueLocked(lock);
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void CommandExchange::ResumeReader() {
  {
    std::lock_guard lock(m_);
    resumePermit_ = true;
  }
  resumeCv_.notify_all();
}

void CommandExchange::AbandonOutstanding() {
  std::unique_lock lock(m_);
  AbandonLocked(lock);
  failure_ = nullptr;
}

void CommandExchange::AbandonLocked(std::unique_lock<std::mutex>& lock) {
  if (busy_ || resumePermit_) {
    abandon_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
    resumeCv_.notify_all();
    doneCv_.wait_for(lock, kAbandonBound, [&] { return !abandon_; });
  } else {
    line_.Reset();
  }
  if (awaiting_.load(std::memory_order_acquire) != 0) OweLateReplyLocked();
  awaiting_.store(0, std::memory_order_release);
  drainBeforeNextQuery_ = true;
}

void CommandExchange::OweLateReplyLocked() {
  owedLateReply_ = true;
  owedUntil_ = Clock::now() + 2 * timing_.replyTimeout;
}

std::exception_ptr CommandExchange::TakeReplyFailure() {
  std::unique_lock lock(m_);
  GiveUpIfOverdueLocked(lock);
  return std::exchange(failure_, nullptr);
}

void CommandExchange::GiveUpIfOverdueLocked(std::unique_lock<std::mutex>& lock) {
  // The reader normally records the time-out itself; it may be late on a loaded machine.
  if (awaiting_.load(std::memory_order_acquire) != 0 &&
      Clock::now() >= deadline_ + kDeadlineGrace) {
    AbandonLocked(lock);
    failure_ = std::make_exception_ptr(NoReplyError());
  }
}

std::chrono::milliseconds CommandExchange::TimeLeftForReply() const {
  std::lock_guard lock(m_);
  if (awaiting_.load(std::memory_order_acquire) == 0) return std::chrono::milliseconds{0};
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline_ + kDeadlineGrace - Clock::now());
  return std::max(left, std::chrono::milliseconds{1});
}

void CommandExchange::DrainInputLocked() {
  line_.Reset();
  std::array<std::uint8_t, LineAssembler::kAreaSize> sink{};
  // A whole line among the drained bytes is the late reply that was owed.
  const auto settle = [&](std::int64_t n) {
    if (n > 0 && std::find(sink.begin(), sink.begin() + n, '\r') != sink.begin() + n)
      owedLateReply_ = false;
  };
  switch (kind_.load()) {
    case ConnectionKind::SerialPort:
      for (int i = 0; i < kDrainRounds && serial_.Enabled(); ++i) {
        const std::int32_t n = serial_.InQueCount();
        if (n <= 0) break;
        settle(serial_.Read(sink.data(), static_cast<std::uint32_t>(std::min<std::size_t>(
                                             static_cast<std::size_t>(n), sink.size()))));
      }
      break;
    case ConnectionKind::VendorUsb: {
      const std::int32_t h = vendorHandle_.load();
      std::int32_t out = 0, count = 0;
      for (int i = 0; i < kDrainRounds && vendor_.VendorUsbPoll(h, &out) >= 0; ++i) {
        if (vendor_.VendorUsbRead(h, sink.data(), VendorUsb::kReadCapacity, &count) < 0) break;
        settle(std::clamp(count, 0, VendorUsb::kReadCapacity));
      }
      break;
    }
    case ConnectionKind::DirectUsb: {
      const int fd = readFd_.load();
      for (int i = 0; fd >= 0 && i < kDrainRounds; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (RetryOnEintr([&] { return ::poll(&p, 1, 0); }) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = RetryOnEintr([&] { return ::read(fd, sink.data(), sink.size()); });
        if (n <= 0) break;
        settle(n);
      }
      break;
    }
  }
}

void CommandExchange::WriteToMachine(std::string_view text) {
  WriteToMachine(text.data(), static_cast<std::int32_t>(text.size()));
}

void CommandExchange::WriteToMachine(const void* bytes, std::int32_t count) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  if (count < 0 || (count > 0 && data == nullptr)) count = 0;
  switch (kind_.load()) {
    case ConnectionKind::SerialPort:
      if (serial_.Enabled() && count > 0) serial_.Write(data, static_cast<std::uint32_t>(count));
      Sleep(timing_.serialWritePause);
      break;
    case ConnectionKind::VendorUsb:
      vendor_.VendorUsbWrite(vendorHandle_.load(), data, count);
      break;
    case ConnectionKind::DirectUsb:
      DirectWrite(data, static_cast<std::size_t>(count));
      break;
  }
}

void CommandExchange::DirectWrite(const std::uint8_t* bytes, std::size_t count) {
  const int fd = writeFd_.load();
  if (fd < 0) return;
  // The descriptor is non-blocking, so a device that stops taking data costs at most the write
  // time-out instead of hanging the window.
  const auto deadline = Clock::now() + timing_.writeTimeout;
  std::size_t done = 0;
  while (done < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLOUT, 0};
    const int r = RetryOnEintr([&] { return ::poll(&p, 1, PollTimeout(left)); });
    if (r <= 0 || (p.revents & (POLLERR | POLLNVAL))) return;
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, bytes + done, count - done); });
    if (n < 0 && errno != EAGAIN) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // A printer-class driver returns from a non-blocking write once the transfer is submitted, and
  // closing the descriptor kills a transfer still in flight. Waiting until it reports room again
  // (the transfer done) keeps a command written just before a reconnect from being lost.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd p{fd, POLLOUT, 0};
  (void)RetryOnEintr([&] { return ::poll(&p, 1, PollTimeout(left)); });
}

void CommandExchange::SetDirectUsbHandles(UniqueFd readHandle, UniqueFd writeHandle) {
  AbandonOutstanding();
  for (const UniqueFd* fd : {&readHandle, &writeHandle}) {
    if (!*fd) continue;
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK);
  }
  lineEndsSeen_ = false;  // a new device may frame its replies differently
  readFd_.store(readHandle.get());
  writeFd_.store(writeHandle.get());
  // The reader is idle now, so the replaced descriptors are closed with no read on them.
  readOwner_ = std::move(readHandle);
  writeOwner_ = std::move(writeHandle);
}

void CommandExchange::SetVendorUsbHandle(std::int32_t handle) {
  AbandonOutstanding();
  lineEndsSeen_ = false;
  const std::int32_t old = vendorHandle_.exchange(handle);
  if (old != -1 && old != handle) vendor_.VendorUsbClose(old);
}

MachineStatus CommandExchange::Status() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

// ---------------------------------------------------------------- reader thread

void CommandExchange::ReaderMain() {
  // Best effort: an unprivileged process may not raise a thread's priority, and the reader
  // works without it.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);

  std::unique_lock lock(m_);
  for (;;) {
    resumeCv_.wait(lock, [&] { return resumePermit_ || stop_; });
    if (stop_) return;
    resumePermit_ = false;
    if (!abandon_) {
      busy_ = true;
      const auto deadline = deadline_;
      lock.unlock();
      ServeQuery(deadline);
      lock.lock();
    }
    if (abandon_) {
      line_.Reset();
      abandon_ = false;
    }
    busy_ = false;
    doneCv_.notify_all();
  }
}

bool CommandExchange::CancelRequested() {
  std::lock_guard lock(m_);
  return abandon_ || stop_;
}

void CommandExchange::ServeQuery(Clock::time_point deadline) {
  for (;;) {
    if (CancelRequested()) return;
    // A line may already wait in the receive area, left by the batch of an earlier reply.
    if (auto line = line_.NextLine()) {
      if (!line_.LastLineCut()) lineEndsSeen_ = true;
      if (DropAsLateReply(*line)) continue;
      return Deliver(*line, line_.LastLineCut());
    }

    const ConnectionKind kind = kind_.load();
    const Pass pass = ReadPass(kind);
    if (CancelRequested()) return;
    if (auto line = line_.NextLine()) {
      if (!line_.LastLineCut()) lineEndsSeen_ = true;
      if (DropAsLateReply(*line)) continue;
      return Deliver(*line, line_.LastLineCut());
    }
    // A failed USB read ends the reply with what has come so far (often nothing); the parse
    // then reports it.
    if (pass == Pass::Failed) return Deliver(line_.TakePartial());
    // Over USB one read normally carries one whole reply. A reply without a line end is taken
    // as complete once the device has stayed quiet for a moment, so a reply split across
    // transfers is still read whole.
    // Once the device has ended a reply with a carriage return, its replies are taken to end
    // that way, and a slow one is waited for up to the time-out instead.
    if (kind != ConnectionKind::SerialPort && !lineEndsSeen_ && line_.Fill() > 0 &&
        !line_.HasWaitingBytes() && Clock::now() - lastBytes_ >= timing_.usbQuietGap) {
      std::string line = line_.TakePartial();
      if (DropAsLateReply(line)) continue;
      return Deliver(line);
    }
    if (Clock::now() >= deadline) {
      line_.Reset();
      std::lock_guard lock(m_);
      failure_ = std::make_exception_ptr(NoReplyError());
      drainBeforeNextQuery_ = true;
      OweLateReplyLocked();
      awaiting_.store(0, std::memory_order_release);
      busy_ = false;
      doneCv_.notify_all();
      return;
    }
  }
}

CommandExchange::Wake CommandExchange::SleepOrWait(int fd, std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t n = fd >= 0 ? 2 : 1;
  const auto until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    const int r = ::poll(fds, n, PollTimeout(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Wake::Timeout;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd_.get(), &count, sizeof count);
      return Wake::Cancelled;
    }
    return Wake::Data;
  }
}

CommandExchange::Pass CommandExchange::ReadPass(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::SerialPort: {
      if (SleepOrWait(-1, timing_.pollInterval) == Wake::Cancelled) return Pass::Nothing;
      if (!serial_.Enabled()) return Pass::Nothing;
      const std::int32_t waiting = serial_.InQueCount();
      if (waiting <= 0) return Pass::Nothing;
      // The receive area: what one poll takes off the port. Whatever does not fit waits in the
      // port's queue for the next pass.
      std::array<std::uint8_t, LineAssembler::kAreaSize> receiveArea;
      const auto want = std::min<std::size_t>(static_cast<std::size_t>(waiting), line_.Room());
      if (want == 0) return Pass::Nothing;
      const std::int32_t got = serial_.Read(receiveArea.data(), static_cast<std::uint32_t>(want));
      if (got <= 0) return Pass::Nothing;
      line_.Feed(receiveArea.data(), std::min<std::size_t>(static_cast<std::size_t>(got), want));
      lastBytes_ = Clock::now();
      return Pass::Bytes;
    }
    case ConnectionKind::VendorUsb: {
      if (SleepOrWait(-1, timing_.pollInterval) == Wake::Cancelled) return Pass::Nothing;
      const std::int32_t h = vendorHandle_.load();
      std::int32_t out = 0;
      if (vendor_.VendorUsbPoll(h, &out) < 0) return Pass::Nothing;
      // Take every transfer that is ready now, not one per pass, so a reply that trickles in
      // as many small transfers is still read within the time-out.
      std::array<std::uint8_t, VendorUsb::kReadCapacity> buffer{};
      for (int round = 0; round < kVendorReadsPerPass; ++round) {
        if (round > 0 && vendor_.VendorUsbPoll(h, &out) < 0) break;
        const auto capacity =
            static_cast<std::int32_t>(std::min<std::size_t>(buffer.size(), line_.Room()));
        if (capacity == 0) break;
        std::int32_t count = 0;
        if (vendor_.VendorUsbRead(h, buffer.data(), capacity, &count) < 0)
          return round == 0 ? Pass::Failed : Pass::Bytes;
        count = std::clamp(count, 0, capacity);
        line_.Feed(buffer.data(), static_cast<std::size_t>(count));
        if (count > 0) lastBytes_ = Clock::now();
      }
      return Pass::Bytes;
    }
    case ConnectionKind::DirectUsb: {
      const int fd = readFd_.load();
      const Wake w = SleepOrWait(fd, timing_.pollInterval);
      if (fd < 0) return w == Wake::Cancelled ? Pass::Nothing : Pass::Failed;
      if (w != Wake::Data) return Pass::Nothing;
      std::array<std::uint8_t, kDirectReadSize> buffer;
      const std::size_t want = std::min(buffer.size(), line_.Room());
      if (want == 0) return Pass::Nothing;
      const ssize_t n = RetryOnEintr([&] { return ::read(fd, buffer.data(), want); });
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Pass::Nothing;
      if (n <= 0) return Pass::Failed;
      line_.Feed(buffer.data(), static_cast<std::size_t>(n));
      lastBytes_ = Clock::now();
      return Pass::Bytes;
    }
  }
  return Pass::Nothing;
}

bool CommandExchange::DropAsLateReply(std::string_view line) {
  std::lock_guard lock(m_);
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

void CommandExchange::Deliver(std::string_view line, bool cut) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(statusMutex_);
    try {
      ParseReply(line, pendingCommand_.load(), status_);
    } catch (const ConversionError&) {
      // The values before the bad field keep their new values; the query is over either way,
      // and the window thread reports the error where it waits next.
      failure = std::current_exception();
    }
  }
  // A line that did not fit is reported as such, whatever its start parsed to: the reader has
  // dropped the rest of it.
  if (cut) failure = std::make_exception_ptr(OverlongReplyError());
  std::lock_guard lock(m_);
  failure_ = std::move(failure);
  awaiting_.store(0, std::memory_order_release);
  busy_ = false;
  doneCv_.notify_all();
}

}  // namespace kolt2
