// The Linux back-end of the serial seam: termios and tty ioctls on a non-blocking descriptor.
//
// Waiting. Every wait is a poll() on the device together with an eventfd of its own (one each
// for the event waiter, Read and Write), so that another thread can end it at once: SetCommMask,
// AbortWaitCommEvent, PurgeComm and data taken by another thread all wake the waiter concerned.
// A waiter announces itself under the lock before it polls; the others only write its eventfd
// then, so the hot paths cost no extra system calls. Deadlines are poll() time-outs.
//
// Input. Bytes are moved from the driver into the back-end's own ReceiveQueue, by whichever
// thread comes first: the event waiter when poll reports input, or Read, ClearCommError and
// GetComState callers before they look at the queue. kEvRxChar is reported when bytes enter that
// queue. While the queue is full the driver is not watched for input (POLLIN is a level and would
// spin); taking bytes out wakes the waiter so it watches again.
//
// Modem lines. A device whose driver answers TIOCMGET has real lines: a watcher thread waits in
// TIOCMIWAIT and turns TIOCGICOUNT deltas (and a TIOCMGET comparison) into kEvCts, kEvDsr, kEvRlsd,
// kEvRing, kEvBreak and kEvErr. A driver without TIOCMIWAIT is sampled every kLineSampleInterval.
// A device without lines at all (a pseudo-terminal) is treated like the far end of a null-modem
// cable: DSR, CTS and carrier detect read on while the other end holds it open, RING off; when
// poll reports a hang-up all four read off and kEvCts, kEvDsr and kEvRlsd are reported once.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "common/thread_annotations.h"
#include "serial/os/comm_port.h"
#include "serial/os/posix_interruptible_thread.h"
#include "serial/os/posix_open_error.h"
#include "serial/os/posix_termios.h"
#include "serial/os/receive_queue.h"

namespace kolt2::serial_os {
namespace {

using Clock = std::chrono::steady_clock;

// Drivers without TIOCMIWAIT get their modem lines sampled this often.
constexpr std::chrono::milliseconds kLineSampleInterval{100};
// The input queue before the first SetupComm.
constexpr std::size_t kDefaultInQueue = 4096;
// Bytes read from the driver per read() call.
constexpr std::size_t kReadChunk = 4096;
// Longer time-outs are as good as none, and keep deadline arithmetic far from overflow.
constexpr std::uint64_t kLongestTimeoutMs = std::uint64_t{1} << 40;

// The one place where a failed system call becomes the error code the component reports.
OsError LastOsError() {
  return errno != 0 ? errno : EIO;
}

// Milliseconds from now until deadline, rounded up, for poll(); 0 once it has passed.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

// The earlier of two optional deadlines, as a poll() time-out (-1: none).
int PollTimeout(const Clock::time_point* a, const Clock::time_point* b) {
  const Clock::time_point* first = a;
  if (first == nullptr || (b != nullptr && *b < *first)) first = b;
  return first == nullptr ? -1 : MillisecondsUntil(*first);
}

// An eventfd that wakes one waiter. Signal and Consume are called with the port's lock held; the
// waiter sets waiting before it releases the lock to poll, so a Signal in between is not lost.
class Waker {
 public:
  bool Create() {
    fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return fd_.valid();
  }
  int fd() const { return fd_.get(); }
  void set_waiting(bool waiting) { waiting_ = waiting; }
  void Signal() {
    if (!waiting_ || signalled_) return;
    const std::uint64_t one = 1;
    if (RetryOnEintr([&] { return ::write(fd_.get(), &one, sizeof one); }) ==
        static_cast<ssize_t>(sizeof one)) {
      signalled_ = true;
    }
  }
  void Consume() {
    if (!signalled_) return;
    std::uint64_t value = 0;
    RetryOnEintr([&] { return ::read(fd_.get(), &value, sizeof value); });
    signalled_ = false;
  }

 private:
  UniqueFd fd_;
  bool waiting_ = false;
  bool signalled_ = false;
};

std::uint32_t ModemBitsToStatus(int bits) {
  std::uint32_t status = 0;
  if (bits & TIOCM_CTS) status |= kMsCtsOn;
  if (bits & TIOCM_DSR) status |= kMsDsrOn;
  if (bits & TIOCM_RNG) status |= kMsRingOn;
  if (bits & TIOCM_CD) status |= kMsRlsdOn;
  return status;
}

class PosixCommPort final : public CommPort {
 public:
  PosixCommPort(UniqueFd fd, bool is_tty) : fd_(std::move(fd)), is_tty_(is_tty) {}
  ~PosixCommPort() override;

  // Creates the wake-ups, puts a terminal into raw mode and starts watching its lines.
  OsError Setup();

  bool IsCharacterDevice() const override { return is_tty_; }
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

  // All *Locked members run with mutex_ held.
  void DrainLocked() KOLT2_REQUIRES(mutex_);
  void HangUpLocked() KOLT2_REQUIRES(mutex_);
  void PostLocked(std::uint32_t events, std::uint32_t errors) KOLT2_REQUIRES(mutex_);
  void PollDriverCountersLocked() KOLT2_REQUIRES(mutex_);
  bool DsrOnLocked() KOLT2_REQUIRES(mutex_);
  void CheckHangUpLocked() KOLT2_REQUIRES(mutex_);
  int TxEmptyTimeoutLocked() KOLT2_REQUIRES(mutex_);
  void WatchLines(const std::atomic<bool>& stop);

  const UniqueFd fd_;
  const bool is_tty_;
  Lines lines_ = Lines::kNullModem;
  bool counters_supported_ = false;
  Mutex mutex_;
#define GUARDED KOLT2_GUARDED_BY(mutex_)
  Waker event_waker_ GUARDED;
  Waker read_waker_ GUARDED;
  Waker write_waker_ GUARDED;
  ReceiveQueue rx_ GUARDED{kDefaultInQueue};
  ReceiveRules rules_ GUARDED;
  bool dsr_sensitive_ GUARDED = false;
  // The settings as SetCommState stored them, for the fields termios cannot hold.
  CommDcb dcb_ GUARDED{};
  CommTimeouts timeouts_ GUARDED{};
  std::uint32_t mask_ GUARDED = 0;
  // Events of mask_ that occurred and were not reported yet.
  std::uint32_t pending_ GUARDED = 0;
  // kCe* flags since the last ClearCommError.
  std::uint32_t errors_ GUARDED = 0;
  std::uint64_t mask_generation_ GUARDED = 0;
  std::uint64_t rx_aborts_ GUARDED = 0;
  std::uint64_t tx_aborts_ GUARDED = 0;
  bool wait_aborted_ GUARDED = false;
  // The other end went away; the lines read off.
  bool hung_up_ GUARDED = false;
  // The driver will deliver no more bytes.
  bool input_ended_ GUARDED = false;
  // Written bytes may still be on their way out (kEvTxEmpty is due once they are gone).
  bool tx_pending_ GUARDED = false;
  // Output stopped by kSetXoff.
  bool xoff_hold_ GUARDED = false;
  serial_icounter_struct counters_ GUARDED{};
  int modem_bits_ GUARDED = 0;
#undef GUARDED

  std::unique_ptr<InterruptibleThread> line_watcher_;  // last: stopped before the rest goes
};

PosixCommPort::~PosixCommPort() {
  line_watcher_.reset();
  // Exclusive mode sticks to the terminal, not to this descriptor: clear it, or nobody but root
  // could open the device again.
  if (is_tty_) ::ioctl(fd_.get(), TIOCNXCL);
}

OsError PosixCommPort::Setup() {
  {
    MutexLock lock(mutex_);
    if (!event_waker_.Create() || !read_waker_.Create() || !write_waker_.Create()) {
      return LastOsError();
    }
    if (!is_tty_) return 0;
    termios2 tio{};
    if (::ioctl(fd_.get(), TCGETS2, &tio) != 0) return LastOsError();
    MakeRaw(tio);
    if (RetryOnEintr([&] { return ::ioctl(fd_.get(), TCSETS2, &tio); }) != 0) {
      return LastOsError();
    }
    rules_.marked_input = (tio.c_iflag & PARMRK) != 0;

    dcb_.DCBlength = sizeof(CommDcb);
    dcb_.fBinary = 1;
    dcb_.fDtrControl = kDtrControlEnable;
    dcb_.fRtsControl = kRtsControlEnable;
    ReadDcbFromTermios(tio, dcb_);

    if (::ioctl(fd_.get(), TIOCMGET, &modem_bits_) == 0) lines_ = Lines::kModem;
    counters_supported_ = ::ioctl(fd_.get(), TIOCGICOUNT, &counters_) == 0;
  }
  // lines_ and counters_supported_ stay as they are from here on; the watcher only reads them.
  if (lines_ == Lines::kModem) {
    line_watcher_ = std::make_unique<InterruptibleThread>(
        [this](const std::atomic<bool>& stop) { WatchLines(stop); });
  }
  return 0;
}

void PosixCommPort::PostLocked(std::uint32_t events, std::uint32_t errors) {
  errors_ |= errors;
  if (events & kEvRxChar) read_waker_.Signal();
  if (events & mask_) {
    pending_ |= events & mask_;
    event_waker_.Signal();
  }
}

void PosixCommPort::HangUpLocked() {
  if (hung_up_) return;
  hung_up_ = true;
  // Every line reads off from now on: report those that were on as changed.
  std::uint32_t events = kEvCts | kEvDsr | kEvRlsd;
  if (lines_ == Lines::kModem) {
    events = ((modem_bits_ & TIOCM_CTS) ? kEvCts : 0u) | ((modem_bits_ & TIOCM_DSR) ? kEvDsr : 0u) |
             ((modem_bits_ & TIOCM_CD) ? kEvRlsd : 0u);
    modem_bits_ = 0;
  }
  PostLocked(events, 0);
  read_waker_.Signal();
  write_waker_.Signal();
  event_waker_.Signal();
}

bool PosixCommPort::DsrOnLocked() {
  if (lines_ == Lines::kNullModem) return !hung_up_;
  int bits = 0;
  return ::ioctl(fd_.get(), TIOCMGET, &bits) == 0 && (bits & TIOCM_DSR) != 0;
}

void PosixCommPort::DrainLocked() {
  if (!is_tty_ || input_ended_) return;
  std::uint8_t chunk[kReadChunk];
  bool received = false;
  while (rx_.free() > 0) {
    const std::size_t want = std::min(sizeof chunk, rx_.free());
    const ssize_t got = ::read(fd_.get(), chunk, want);
    if (got > 0) {
      received = true;
      if (!dsr_sensitive_ || DsrOnLocked()) {
        const ReceiveResult result = rx_.Push(chunk, static_cast<std::size_t>(got), rules_);
        PostLocked(result.events, result.errors);
      }
      if (static_cast<std::size_t>(got) < want) break;  // nothing more right now
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && !hung_up_) break;
    // End of file, a read error, or nothing left after a hang-up: no more input will come.
    input_ended_ = true;
    HangUpLocked();
    break;
  }
  if (received) PollDriverCountersLocked();
}

void PosixCommPort::CheckHangUpLocked() {
  if (hung_up_ || !is_tty_) return;
  pollfd pfd{fd_.get(), 0, 0};
  if (::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    DrainLocked();
    HangUpLocked();
  }
}

void PosixCommPort::PollDriverCountersLocked() {
  if (lines_ != Lines::kModem || hung_up_) return;
  std::uint32_t events = 0;
  std::uint32_t errors = 0;
  if (counters_supported_) {
    serial_icounter_struct now{};
    if (::ioctl(fd_.get(), TIOCGICOUNT, &now) == 0) {
      if (now.cts != counters_.cts) events |= kEvCts;
      if (now.dsr != counters_.dsr) events |= kEvDsr;
      if (now.dcd != counters_.dcd) events |= kEvRlsd;
      if (now.rng != counters_.rng) events |= kEvRing;
      if (now.brk != counters_.brk) errors |= kCeBreak;
      if (now.frame != counters_.frame) errors |= kCeFrame;
      if (now.parity != counters_.parity) errors |= kCeRxParity;
      if (now.overrun != counters_.overrun || now.buf_overrun != counters_.buf_overrun) {
        errors |= kCeOverrun;
      }
      counters_ = now;
    }
  }
  // The counters miss nothing but not every driver keeps them; the line states catch the rest.
  int bits = 0;
  if (::ioctl(fd_.get(), TIOCMGET, &bits) == 0) {
    const int changed = bits ^ modem_bits_;
    if (changed & TIOCM_CTS) events |= kEvCts;
    if (changed & TIOCM_DSR) events |= kEvDsr;
    if (changed & TIOCM_CD) events |= kEvRlsd;
    if ((changed & TIOCM_RNG) && (bits & TIOCM_RNG)) events |= kEvRing;
    modem_bits_ = bits;
  }
  if (errors & kCeBreak) events |= kEvBreak;
  if (errors & (kCeFrame | kCeRxParity | kCeOverrun)) events |= kEvErr;
  PostLocked(events, errors);
}

void PosixCommPort::WatchLines(const std::atomic<bool>& stop) {
  bool can_wait = true;
  while (!stop.load()) {
    if (can_wait) {
      const int result =
          ::ioctl(fd_.get(), TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD);
      if (result != 0) {
        if (errno == EINTR) continue;  // Stop() or another signal: test the flag again
        if (errno != ENOTTY && errno != EINVAL) return;  // hung up or gone; poll reports it
        can_wait = false;
        continue;
      }
    } else {
      // The driver cannot wait for line changes. A signal from Stop() ends the pause early.
      ::poll(nullptr, 0, static_cast<int>(kLineSampleInterval.count()));
      if (stop.load()) return;
    }
    MutexLock lock(mutex_);
    PollDriverCountersLocked();
  }
}

int PosixCommPort::TxEmptyTimeoutLocked() {
  int queued = 0;
  if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued <= 0 || hung_up_) {
    tx_pending_ = false;
    PostLocked(kEvTxEmpty, 0);
    return -1;
  }
  // Look again when the queued bytes should have left at the line rate (start, data, parity and
  // stop bits), but at least every second, so output held back by flow control is seen to drain.
  const std::uint64_t bits_per_byte = 1u + dcb_.ByteSize + (dcb_.Parity != kNoParity ? 1u : 0u) +
                                      (dcb_.StopBits != kOneStopBit ? 2u : 1u);
  const std::uint64_t rate = std::max<std::uint32_t>(dcb_.BaudRate, 1);
  const std::uint64_t ms = static_cast<std::uint64_t>(queued) * bits_per_byte * 1000 / rate + 1;
  return static_cast<int>(std::min<std::uint64_t>(ms, 1000));
}

OsError PosixCommPort::SetCommMask(std::uint32_t mask) {
  MutexLock lock(mutex_);
  mask_ = mask;
  pending_ = 0;
  if (!(mask & kEvTxEmpty)) tx_pending_ = false;
  ++mask_generation_;
  event_waker_.Signal();
  return 0;
}

OsError PosixCommPort::SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) {
  if (in_queue == 0 || out_queue == 0) return EINVAL;
  MutexLock lock(mutex_);
  rx_.Resize(in_queue);
  event_waker_.Signal();  // the room for input may have changed
  return 0;
}

OsError PosixCommPort::GetCommState(CommDcb& dcb) {
  MutexLock lock(mutex_);
  termios2 tio{};
  if (::ioctl(fd_.get(), TCGETS2, &tio) != 0) return LastOsError();
  dcb = dcb_;
  ReadDcbFromTermios(tio, dcb);
  return 0;
}

OsError PosixCommPort::SetCommState(const CommDcb& dcb) {
  MutexLock lock(mutex_);
  termios2 before{};
  if (::ioctl(fd_.get(), TCGETS2, &before) != 0) return LastOsError();
  termios2 tio = before;
  if (const OsError error = ApplyDcbToTermios(dcb, tio)) return error;
  MakeRaw(tio);
  if (RetryOnEintr([&] { return ::ioctl(fd_.get(), TCSETS2, &tio); }) != 0) return LastOsError();
  // A driver may accept the call and still not run the rate; it then reports the rate it kept.
  termios2 applied{};
  if (::ioctl(fd_.get(), TCGETS2, &applied) == 0 && !RateTookEffect(dcb.BaudRate, applied)) {
    RetryOnEintr([&] { return ::ioctl(fd_.get(), TCSETS2, &before); });
    return EINVAL;
  }
  dcb_ = dcb;
  rules_.marked_input = (tio.c_iflag & PARMRK) != 0;
  rules_.strip_null = dcb.fNull;
  rules_.replace_errors = dcb.fErrorChar;
  rules_.error_char = dcb.ErrorChar;
  rules_.event_char = dcb.EvtChar;
  dsr_sensitive_ = dcb.fDsrSensitivity;
  return 0;
}

OsError PosixCommPort::SetCommTimeouts(const CommTimeouts& timeouts) {
  MutexLock lock(mutex_);
  timeouts_ = timeouts;
  return 0;
}

CommPort::Transfer PosixCommPort::Write(const void* buffer, std::uint32_t count) {
  if (count == 0) return {0, 0};
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  MutexLock lock(mutex_);
  const std::uint64_t aborts = tx_aborts_;
  const std::uint64_t total_ms =
      std::min(std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * count +
                   timeouts_.WriteTotalTimeoutConstant,
               kLongestTimeoutMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  lock.Unlock();

  std::uint32_t sent = 0;
  OsError error = 0;
  while (sent < count) {
    const ssize_t written = ::write(fd_.get(), bytes + sent, count - sent);
    if (written > 0) {
      sent += static_cast<std::uint32_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) {
      error = EIO;  // a device that takes nothing without saying why would never let us finish
      break;
    }
    if (errno != EAGAIN) {
      error = LastOsError();
      break;
    }
    // The driver's output buffer is full: wait for room.
    lock.Lock();
    if (tx_aborts_ != aborts) {
      error = ECANCELED;
      lock.Unlock();
      break;
    }
    const int timeout = PollTimeout(total_ms != 0 ? &deadline : nullptr, nullptr);
    if (timeout == 0) {
      lock.Unlock();
      break;  // the write time-out: done, with fewer bytes
    }
    pollfd fds[2] = {{write_waker_.fd(), POLLIN, 0}, {fd_.get(), POLLOUT, 0}};
    write_waker_.set_waiting(true);
    lock.Unlock();
    ::poll(fds, 2, timeout);
    lock.Lock();
    write_waker_.set_waiting(false);
    write_waker_.Consume();
    const bool aborted = tx_aborts_ != aborts;
    lock.Unlock();
    if (aborted) {
      error = ECANCELED;
      break;
    }
  }
  if (sent > 0) {
    lock.Lock();
    // Watch the output drain only when somebody waits for kEvTxEmpty; once armed, the waiter is
    // already on its way.
    if ((mask_ & kEvTxEmpty) && !tx_pending_) {
      tx_pending_ = true;
      event_waker_.Signal();
    }
  }
  return {sent, error};
}

CommPort::Transfer PosixCommPort::Read(void* buffer, std::uint32_t count) {
  if (count == 0) return {0, 0};
  auto* out = static_cast<std::uint8_t*>(buffer);
  MutexLock lock(mutex_);
  const CommTimeouts t = timeouts_;
  const std::uint64_t aborts = rx_aborts_;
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
  const bool has_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
  const Clock::time_point start = Clock::now();
  const Clock::time_point total_deadline = start + std::chrono::milliseconds(total_ms);
  Clock::time_point interval_deadline = start;

  std::uint32_t got = 0;
  OsError error = 0;
  for (;;) {
    if (rx_.size() < count - got) DrainLocked();
    const bool was_full = rx_.free() == 0;
    const std::size_t taken = rx_.Pop(out + got, count - got);
    if (taken > 0) {
      got += static_cast<std::uint32_t>(taken);
      if (was_full) event_waker_.Signal();  // there is room again: watch the driver for input
      if (has_interval) {
        interval_deadline = Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout);
      }
    }
    if (got == count || queued_only || (first_byte_ends && got > 0) || input_ended_) break;
    if (rx_aborts_ != aborts) {
      error = ECANCELED;
      break;
    }
    const int timeout = PollTimeout(total_ms != 0 ? &total_deadline : nullptr,
                                    has_interval && got > 0 ? &interval_deadline : nullptr);
    if (timeout == 0) break;  // a read time-out: done with what has arrived
    pollfd fds[2] = {{read_waker_.fd(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    read_waker_.set_waiting(true);
    lock.Unlock();
    ::poll(fds, 2, timeout);
    lock.Lock();
    read_waker_.set_waiting(false);
    read_waker_.Consume();
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      DrainLocked();
      HangUpLocked();
    }
  }
  return {got, error};
}

OsError PosixCommPort::ClearCommError(std::uint32_t* errors, CommStatus* status) {
  MutexLock lock(mutex_);
  DrainLocked();
  if (errors != nullptr) *errors = errors_;
  errors_ = 0;
  if (status != nullptr) {
    *status = CommStatus{};
    status->cbInQue = static_cast<std::uint32_t>(rx_.size());
    int queued = 0;
    if (is_tty_ && ::ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 && queued > 0) {
      status->cbOutQue = static_cast<std::uint32_t>(queued);
    }
    status->fXoffHold = xoff_hold_;
    if (dcb_.fOutxCtsFlow && lines_ == Lines::kModem) {
      int bits = 0;
      status->fCtsHold = ::ioctl(fd_.get(), TIOCMGET, &bits) == 0 && !(bits & TIOCM_CTS);
    }
  }
  return 0;
}

OsError PosixCommPort::PurgeComm(std::uint32_t flags) {
  if (flags & ~(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear)) return EINVAL;
  MutexLock lock(mutex_);
  // Abort before clearing: the room a flush makes must not let an aborted transfer go on.
  if (flags & kPurgeTxAbort) {
    ++tx_aborts_;
    write_waker_.Signal();
  }
  if (flags & kPurgeRxAbort) {
    ++rx_aborts_;
    read_waker_.Signal();
  }
  OsError error = 0;
  // A pseudo-terminal has no output queue of its own: what a write handed over is already the
  // far end's input, still on its way there for a moment (the kernel moves it asynchronously),
  // and a flush would throw it away before the far end could read it. So the command written
  // just before a port is closed (whose event thread purges on its way out) would be lost
  // under load. Only a device with real lines has output still to send.
  if ((flags & kPurgeTxClear) && is_tty_ && lines_ == Lines::kModem &&
      ::ioctl(fd_.get(), TCFLSH, TCOFLUSH) != 0) {
    error = LastOsError();
  }
  if (flags & kPurgeRxClear) {
    if (is_tty_ && ::ioctl(fd_.get(), TCFLSH, TCIFLUSH) != 0) error = LastOsError();
    const bool was_full = rx_.free() == 0;
    rx_.Clear();
    if (was_full) event_waker_.Signal();
  }
  return error;
}

OsError PosixCommPort::EscapeCommFunction(std::uint32_t function) {
  MutexLock lock(mutex_);
  int result = 0;
  int line = 0;
  switch (function) {
    case kSetXoff:
    case kSetXon:
      // TCOOFF/TCOON act as if XOFF/XON had been received; TCIOFF would send a character instead.
      result = ::ioctl(fd_.get(), TCXONC, function == kSetXoff ? TCOOFF : TCOON);
      if (result == 0) xoff_hold_ = function == kSetXoff;
      break;
    case kSetRts:
    case kClrRts:
    case kSetDtr:
    case kClrDtr:
      // Without modem lines the other end of the emulated cable cannot see them: accept and
      // forget, as a null-modem cable would.
      if (lines_ == Lines::kNullModem) break;
      line = (function == kSetRts || function == kClrRts) ? TIOCM_RTS : TIOCM_DTR;
      result = ::ioctl(fd_.get(),
                       (function == kSetRts || function == kSetDtr) ? TIOCMBIS : TIOCMBIC, &line);
      break;
    case kSetBreak:
      result = ::ioctl(fd_.get(), TIOCSBRK);
      break;
    case kClrBreak:
      result = ::ioctl(fd_.get(), TIOCCBRK);
      break;
    default:
      return EINVAL;
  }
  return result == 0 ? 0 : LastOsError();
}

OsError PosixCommPort::GetCommModemStatus(std::uint32_t* status) {
  MutexLock lock(mutex_);
  if (lines_ == Lines::kNullModem) CheckHangUpLocked();
  if (hung_up_) {
    *status = 0;
    return 0;
  }
  if (lines_ == Lines::kNullModem) {
    *status = kMsCtsOn | kMsDsrOn | kMsRlsdOn;
    return 0;
  }
  int bits = 0;
  if (::ioctl(fd_.get(), TIOCMGET, &bits) != 0) return LastOsError();
  *status = ModemBitsToStatus(bits);
  return 0;
}

bool PosixCommPort::WaitCommEvent(std::uint32_t* events) {
  MutexLock lock(mutex_);
  const std::uint64_t generation = mask_generation_;
  bool collect = true;  // bytes may have arrived while nobody watched
  for (;;) {
    if (wait_aborted_ || mask_generation_ != generation) return false;
    if (collect) DrainLocked();
    const int timeout = tx_pending_ ? TxEmptyTimeoutLocked() : -1;
    if (const std::uint32_t ready = pending_ & mask_; ready != 0) {
      pending_ &= ~ready;
      *events = ready;
      return true;
    }
    // Before a hang-up the device is always watched, for input only while the queue has room.
    // After it, poll would report POLLHUP for ever, so only input still to be collected counts.
    const bool want_input = !input_ended_ && rx_.free() > 0;
    pollfd fds[2] = {{event_waker_.fd(), POLLIN, 0},
                     {is_tty_ && (want_input || !hung_up_) ? fd_.get() : -1,
                      static_cast<short>(want_input ? POLLIN : 0), 0}};
    event_waker_.set_waiting(true);
    lock.Unlock();
    const int ready = ::poll(fds, 2, timeout);
    lock.Lock();
    event_waker_.set_waiting(false);
    event_waker_.Consume();
    collect = ready > 0 && (fds[1].revents & POLLIN);
    if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      DrainLocked();
      HangUpLocked();
    }
  }
}

void PosixCommPort::AbortWaitCommEvent() {
  MutexLock lock(mutex_);
  wait_aborted_ = true;
  event_waker_.Signal();
}

}  // namespace

OpenError OpenErrorFromErrno(int error_number) {
  DeviceError reason = DeviceError::Other;
  switch (error_number) {
    case 0:
      reason = DeviceError::None;
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      reason = DeviceError::NotFound;
      break;
    case EACCES:
    case EPERM:
      reason = DeviceError::PermissionDenied;
      break;
    case EBUSY:
      reason = DeviceError::Busy;
      break;
    case ENOTTY:
      reason = DeviceError::NotSerialPort;
      break;
    default:
      break;
  }
  return {reason, error_number};
}

std::unique_ptr<CommPort> OpenCommPort(const std::string& device_name, OpenError* error) {
  *error = {};
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(device_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.valid()) {
    *error = OpenErrorFromErrno(LastOsError());
    return nullptr;
  }
  struct stat info {};
  const bool is_tty = ::fstat(fd.get(), &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(fd.get());
  if (is_tty) {
    // Not shared: TIOCEXCL keeps other programs out (except privileged ones), and the lock keeps
    // out every other opening through this layer, privileged or not. A held lock is reported as
    // the exclusive mode's own refusal of open() is, EBUSY, whichever of the two stopped us.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      *error = OpenErrorFromErrno(errno == EWOULDBLOCK ? EBUSY : LastOsError());
      return nullptr;
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) {
      *error = OpenErrorFromErrno(LastOsError());
      return nullptr;
    }
  }
  auto port = std::make_unique<PosixCommPort>(std::move(fd), is_tty);
  if (const OsError setup_error = port->Setup()) {
    *error = OpenErrorFromErrno(setup_error);
    return nullptr;
  }
  return port;
}

}  // namespace kolt2::serial_os
