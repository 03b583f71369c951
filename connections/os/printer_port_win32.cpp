// The Windows back-end of the printer port: a USB printer-class interface (or a message-mode
// named pipe standing in for it) opened for overlapped I/O, every wait bounded.
//
// Reads. Windows tells of input only by completing a read that was asked for, so one read is
// kept in flight between calls: it is started when the port is made and again after each
// completion has been handed on. Its OVERLAPPED has an event of its own (manual reset), which is
// the port's ReadWaitable: it is signalled while a completed read, bytes left over from one, or
// a failure wait for ReadNow. A read completes with the bytes of one transfer; what did not fit
// the caller's buffer is kept for the next ReadNow, and no new read is started until it has been
// taken, so the event stays signalled meanwhile.
//
// Writes. An overlapped write of the whole command, waited for up to its bound; past the bound it
// is cancelled (CancelIoEx) and the port waits for the cancel to end, since the write may have
// completed meanwhile. The bytes are copied into the port first, so that a write the driver is
// slow to give back never writes from the caller's memory after WriteWithin has returned.
//
// Threads: the reading calls (ReadNow, WaitReadable, ReadWaitable) share the read state and come
// from one thread at a time; WriteWithin has state of its own and may run beside them.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "connections/os/printer_port.h"

namespace kolt2::printer_os {

namespace {

using Clock = std::chrono::steady_clock;

// One read takes at most this much: more than any reply, and one full-speed transfer more.
constexpr std::size_t kReadBufferSize = 4096;
// How long a cancelled request may take to come back before the port stops waiting for it.
constexpr DWORD kCancelGraceMs = 1000;
// Longer waits are cut into pieces of this length; INFINITE is never asked for.
constexpr DWORD kLongestWaitMs = 60'000;

// An error code MinGW's headers do not name.
constexpr DWORD kErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE

HANDLE ToHandle(const DeviceHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

DWORD WaitMs(Clock::time_point deadline) {
  // Rounded up, so that a wait never ends before its deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left, 0, kLongestWaitMs));
}

// Waits for `event` until the deadline; true when it was signalled.
bool WaitUntil(HANDLE event, Clock::time_point deadline) {
  for (;;) {
    const DWORD result = ::WaitForSingleObject(event, WaitMs(deadline));
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_TIMEOUT || Clock::now() >= deadline) return false;
  }
}

// The one place where the error of a failed write becomes what the exchange is told.
WriteError MapWriteError(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case kErrorNoSuchDevice:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return WriteError::Gone;
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_NOT_READY:
      return WriteError::Io;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return WriteError::TimedOut;
    default:
      return WriteError::Other;
  }
}

// An OVERLAPPED with its own manual-reset event.
struct Request {
  OVERLAPPED overlapped{};
  bool inFlight = false;

  Request() { overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Request() {
    if (overlapped.hEvent != nullptr) ::CloseHandle(overlapped.hEvent);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  HANDLE Event() const { return overlapped.hEvent; }

  // Ends a request in flight on `handle`: cancels it and waits, up to the grace, for the system
  // to give it back. True when it is back (or was not in flight); false when the system still
  // holds it, and with it the request's memory.
  bool CancelAndWait(HANDLE handle) {
    if (!inFlight) return true;
    ::CancelIoEx(handle, &overlapped);
    if (::WaitForSingleObject(Event(), kCancelGraceMs) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    ::GetOverlappedResult(handle, &overlapped, &ignored, FALSE);
    inFlight = false;
    return true;
  }
};

}  // namespace

struct PrinterPort::Impl {
  DeviceHandle read;
  DeviceHandle write;

  // The read in flight, its buffer, and what of its bytes the caller has not taken yet.
  Request reading;
  std::array<std::uint8_t, kReadBufferSize> readBuffer{};
  std::size_t leftoverAt = 0;
  std::size_t leftoverCount = 0;
  // A read failed; reported by the next ReadNow, which then tries again.
  bool readFailed = false;

  Request writing;
  std::vector<std::uint8_t> writeBuffer;

  // Starts the next read unless one is in flight or earlier input still waits to be taken.
  void KeepReading() {
    if (!read || reading.inFlight || leftoverCount > 0 || readFailed) return;
    // ReadFile resets the event; it is signalled again when the read completes.
    if (::ReadFile(ToHandle(read), readBuffer.data(), static_cast<DWORD>(readBuffer.size()),
                   nullptr, &reading.overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING || ::GetLastError() == ERROR_MORE_DATA) {
      // Completed at once or later: either way the event and GetOverlappedResult tell.
      reading.inFlight = true;
      return;
    }
    // Failed at once: keep the event signalled so that a reader waiting on it learns of it.
    readFailed = true;
    ::SetEvent(reading.Event());
  }

  ReadOutcome TakeLeftover(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), leftoverCount);
    std::memcpy(into.data(), readBuffer.data() + leftoverAt, n);
    leftoverAt += n;
    leftoverCount -= n;
    return {ReadOutcome::Kind::Bytes, n};
  }
};

PrinterPort::PrinterPort(DeviceHandle read, DeviceHandle write) : impl_(std::make_unique<Impl>()) {
  impl_->read = std::move(read);
  impl_->write = std::move(write);
  impl_->KeepReading();
}

PrinterPort::~PrinterPort() {
  Impl& p = *impl_;
  const bool readBack = p.reading.CancelAndWait(ToHandle(p.read));
  const bool writeBack = p.writing.CancelAndWait(ToHandle(p.write));
  if (!readBack || !writeBack) {
    // The system still holds a request and may yet write into its OVERLAPPED or buffer: close
    // the handles, which ends every request on them, and leave that memory to the process
    // rather than free it under the system's feet.
    p.read.reset();
    p.write.reset();
    (void)impl_.release();
  }
}

bool PrinterPort::CanRead() const {
  return impl_->read.valid();
}

const DeviceHandle& PrinterPort::ReadHandle() const {
  return impl_->read;
}

WriteResult PrinterPort::WriteWithin(std::span<const std::uint8_t> bytes,
                                     std::chrono::milliseconds bound) {
  Impl& p = *impl_;
  if (!p.write) return WriteResult::NoConnection();
  const HANDLE handle = ToHandle(p.write);
  const auto deadline = Clock::now() + bound;
  // A write whose cancel the system had not given back yet: its buffer is still in use.
  if (p.writing.inFlight) {
    if (!WaitUntil(p.writing.Event(), deadline))
      return WriteResult::Of(bytes.size(), 0, WriteError::TimedOut);
    DWORD ignored = 0;
    ::GetOverlappedResult(handle, &p.writing.overlapped, &ignored, FALSE);
    p.writing.inFlight = false;
  }
  p.writeBuffer.assign(bytes.begin(), bytes.end());

  std::size_t done = 0;
  while (done < p.writeBuffer.size()) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(p.writeBuffer.size() - done, std::numeric_limits<DWORD>::max()));
    if (!::WriteFile(handle, p.writeBuffer.data() + done, chunk, nullptr, &p.writing.overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      return WriteResult::Of(bytes.size(), done, MapWriteError(::GetLastError()));
    p.writing.inFlight = true;

    DWORD written = 0;
    if (!WaitUntil(p.writing.Event(), deadline)) {
      // Past the bound. The write may complete while it is being cancelled; what it took counts.
      if (!p.writing.CancelAndWait(handle))
        return WriteResult::Of(bytes.size(), done, WriteError::TimedOut);
      ::GetOverlappedResult(handle, &p.writing.overlapped, &written, FALSE);
      done += written;
      return WriteResult::Of(bytes.size(), done,
                             done == bytes.size() ? WriteError::None : WriteError::TimedOut);
    }
    p.writing.inFlight = false;
    if (!::GetOverlappedResult(handle, &p.writing.overlapped, &written, FALSE))
      return WriteResult::Of(bytes.size(), done + written, MapWriteError(::GetLastError()));
    // A device that takes nothing while it reports success would keep this loop going.
    if (written == 0) return WriteResult::Of(bytes.size(), done, WriteError::Other);
    done += written;
  }
  return WriteResult::Of(bytes.size(), done, WriteError::None);
}

ReadOutcome PrinterPort::ReadNow(std::span<std::uint8_t> into) {
  Impl& p = *impl_;
  if (!p.read) return {};
  if (into.empty()) return {ReadOutcome::Kind::Nothing, 0};
  if (p.leftoverCount > 0) {
    const ReadOutcome taken = p.TakeLeftover(into);
    p.KeepReading();
    return taken;
  }
  p.KeepReading();
  if (p.readFailed) {
    // Reported once; the next call starts a read again. On a device that is gone that fails at
    // once again, and the reader reads once per pass, so nothing spins.
    p.readFailed = false;
    ::ResetEvent(p.reading.Event());
    return {};
  }

  DWORD count = 0;
  if (!::GetOverlappedResult(ToHandle(p.read), &p.reading.overlapped, &count, FALSE)) {
    switch (::GetLastError()) {
      case ERROR_IO_INCOMPLETE:
        return {ReadOutcome::Kind::Nothing, 0};
      case ERROR_MORE_DATA:
        // A transfer larger than the buffer: this part now, the rest with the next read.
        break;
      case ERROR_OPERATION_ABORTED:
        // The thread that started the read has ended, which cancels its requests: start anew.
        p.reading.inFlight = false;
        p.KeepReading();
        return {ReadOutcome::Kind::Nothing, 0};
      default:
        p.reading.inFlight = false;
        return {};
    }
  }
  p.reading.inFlight = false;
  if (count == 0) {
    p.KeepReading();
    return {ReadOutcome::Kind::ZeroLength, 0};
  }
  p.leftoverAt = 0;
  p.leftoverCount = std::min<std::size_t>(count, p.readBuffer.size());
  const ReadOutcome taken = p.TakeLeftover(into);
  // With bytes left over the event stays signalled, and the next read starts once they are taken.
  if (p.leftoverCount > 0)
    ::SetEvent(p.reading.Event());
  else
    p.KeepReading();
  return taken;
}

bool PrinterPort::WaitReadable(std::chrono::milliseconds bound) {
  Impl& p = *impl_;
  if (!p.read) return false;
  p.KeepReading();
  return WaitUntil(p.reading.Event(), Clock::now() + bound);
}

Waitable PrinterPort::ReadWaitable() {
  Impl& p = *impl_;
  if (!p.read) return {};
  p.KeepReading();
  return Waitable{reinterpret_cast<NativeHandle>(p.reading.Event())};
}

}  // namespace kolt2::printer_os
