#include "sim/os/pipe_server_win32.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

namespace kolt2::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough for any reply and command; a flood larger than this waits for the tool to read.
constexpr DWORD kPipeBufferSize = 64 * 1024;
constexpr std::size_t kReadSize = 4096;
// How long a cancelled request may take to come back.
constexpr DWORD kCancelGraceMs = 5000;
constexpr DWORD kLongestWaitMs = 60'000;

// The one place where a failed system call becomes an exception.
[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::string UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  return "\\\\.\\pipe\\kolt2-sim-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

DWORD WaitMs(Clock::time_point now, Clock::time_point due) {
  if (due <= now) return 0;
  // Rounded up, so that the thread never wakes early and spins until the due time.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(ms, kLongestWaitMs));
}

// An overlapped request on the pipe, with an event of its own (manual reset).
struct Request {
  OVERLAPPED overlapped{};
  bool inFlight = false;

  Request() {
    overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) ThrowLastError("CreateEvent");
  }
  ~Request() { ::CloseHandle(overlapped.hEvent); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  HANDLE Event() const { return overlapped.hEvent; }

  // Ends it, if in flight, and waits for the system to give it back.
  void Cancel(HANDLE pipe) {
    if (!inFlight) return;
    ::CancelIoEx(pipe, &overlapped);
    ::WaitForSingleObject(Event(), kCancelGraceMs);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe, &overlapped, &ignored, FALSE);
    inFlight = false;
  }

  // The outcome of a request whose event is signalled.
  bool Finish(HANDLE pipe, DWORD& bytes) {
    inFlight = false;
    bytes = 0;
    return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) ||
           ::GetLastError() == ERROR_MORE_DATA;
  }
};

// Runs the serving thread at the priority of the tool's reader, so that a loaded test machine
// delays the answers less (see the pty server).
void RaiseServingPriority() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

// One instance of the pipe: its server end and the requests on it.
struct Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  Request connecting;
  Request reading;
  Request writing;
  bool connected = false;
  std::array<char, kReadSize> input{};

  explicit Instance(const std::string& path) {
    pipe =
        ::CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) ThrowLastError("CreateNamedPipe");
    if (::ConnectNamedPipe(pipe, &connecting.overlapped)) {
      connected = true;
      return;
    }
    switch (::GetLastError()) {
      case ERROR_IO_PENDING:
        connecting.inFlight = true;
        return;
      case ERROR_PIPE_CONNECTED:
        connected = true;
        return;
      default:
        ThrowLastError("ConnectNamedPipe");
    }
  }
  ~Instance() {
    connecting.Cancel(pipe);
    reading.Cancel(pipe);
    writing.Cancel(pipe);
    ::CloseHandle(pipe);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
};

}  // namespace

// The instances of the pipe, in the order their clients connected; the last one waits for the
// next client. Used by the serving thread alone (and by Stop once it has ended), apart from the
// wake.
struct PipeServer::Line {
  std::deque<std::unique_ptr<Instance>> instances;
  HANDLE wake = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto reset

  ~Line() {
    instances.clear();
    if (wake != nullptr) ::CloseHandle(wake);
  }

  bool Open() const { return !instances.empty(); }
  // The client being served: the first that connected and has not gone.
  Instance* Served() const {
    return Open() && instances.front()->connected ? instances.front().get() : nullptr;
  }
};

PipeServer::PipeServer(Machine& machine, PipeServerOptions options)
    : machine_(machine),
      shaper_(options.line_end, options.timings),
      path_(UniquePipeName()),
      line_(std::make_unique<Line>()) {
  if (line_->wake == nullptr) ThrowLastError("CreateEvent");
  line_->instances.push_back(std::make_unique<Instance>(path_));
  thread_ = std::thread([this] { Serve(); });
}

PipeServer::~PipeServer() {
  Stop();
}

void PipeServer::HangUp() {
  std::unique_lock lock(hang_up_mutex_);
  if (line_down_ || !thread_.joinable()) return;
  hang_up_requested_.store(true, std::memory_order_release);
  ::SetEvent(line_->wake);
  // The serving thread answers within one pass of its loop; the bound only guards against a
  // thread that is gone.
  hang_up_done_.wait_for(lock, std::chrono::seconds(5), [this] { return line_down_; });
}

void PipeServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  stop_requested_.store(true, std::memory_order_release);
  if (thread_.joinable()) {
    ::SetEvent(line_->wake);
    thread_.join();
  }
  CloseLine();
}

void PipeServer::CloseLine() {
  // Announced before the close, so that anyone who has seen the tool's side fail also sees
  // IsHungUp() true.
  if (line_->Open()) hung_up_.store(true, std::memory_order_release);
  line_->instances.clear();
  {
    std::lock_guard lock(hang_up_mutex_);
    line_down_ = true;
  }
  hang_up_done_.notify_all();
}

void PipeServer::Serve() {
  RaiseServingPriority();
  Line& line = *line_;
  // Each chunk is due its delay after the chunk before it was due (or after it was made, when
  // that is later), as on the pty server.
  struct TimedChunk {
    Chunk chunk;
    Clock::time_point due;
  };
  std::deque<TimedChunk> outgoing;
  std::size_t outgoingBytes = 0;
  std::string head;  // the bytes of the chunk being written

  const auto dropAll = [&] {
    outgoing.clear();
    outgoingBytes = 0;
  };
  // The served client has closed its end (or its requests fail): the next one is served.
  const auto clientGone = [&] {
    line.instances.pop_front();
    dropAll();
  };

  while (!stop_requested_.load(std::memory_order_acquire)) {
    if (hang_up_requested_.load(std::memory_order_acquire) && line.Open()) {
      CloseLine();
      dropAll();
    }

    Instance* served = line.Served();
    if (served != nullptr && !served->reading.inFlight) {
      if (::ReadFile(served->pipe, served->input.data(), static_cast<DWORD>(served->input.size()),
                     nullptr, &served->reading.overlapped) ||
          ::GetLastError() == ERROR_IO_PENDING || ::GetLastError() == ERROR_MORE_DATA) {
        served->reading.inFlight = true;
      } else {
        clientGone();
        continue;
      }
    }
    const Clock::time_point now = Clock::now();
    if (served != nullptr && !served->writing.inFlight && !outgoing.empty() &&
        outgoing.front().due <= now) {
      head = outgoing.front().chunk.bytes;
      // An empty chunk is a zero-length message, as a USB device's zero-length transfer.
      if (::WriteFile(served->pipe, head.data(), static_cast<DWORD>(head.size()), nullptr,
                      &served->writing.overlapped) ||
          ::GetLastError() == ERROR_IO_PENDING) {
        served->writing.inFlight = true;
      } else {
        clientGone();
        continue;
      }
    }

    std::vector<HANDLE> handles{line.wake};
    Instance* listening = line.Open() ? line.instances.back().get() : nullptr;
    if (listening != nullptr && listening->connecting.inFlight)
      handles.push_back(listening->connecting.Event());
    if (served != nullptr && served->reading.inFlight) handles.push_back(served->reading.Event());
    if (served != nullptr && served->writing.inFlight) handles.push_back(served->writing.Event());
    const bool waitForDue = served != nullptr && !served->writing.inFlight && !outgoing.empty();
    const DWORD timeout = waitForDue ? WaitMs(now, outgoing.front().due) : kLongestWaitMs;
    const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                 FALSE, timeout);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken < WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + handles.size()) break;
    const HANDLE signalled = handles[woken - WAIT_OBJECT_0];
    if (signalled == line.wake) continue;  // look at the stop and hang-up requests first

    DWORD bytes = 0;
    if (listening != nullptr && signalled == listening->connecting.Event()) {
      const bool ok = listening->connecting.Finish(listening->pipe, bytes) ||
                      ::GetLastError() == ERROR_PIPE_CONNECTED;
      if (ok) {
        listening->connected = true;
      } else {
        line.instances.pop_back();  // a client that went at once
      }
      // The next client finds an instance waiting.
      line.instances.push_back(std::make_unique<Instance>(path_));
    } else if (signalled == served->reading.Event()) {
      if (!served->reading.Finish(served->pipe, bytes)) {
        clientGone();
        continue;
      }
      const Clock::time_point made = Clock::now();
      for (const std::string& reply :
           machine_.Receive(std::string_view(served->input.data(), bytes))) {
        for (Chunk& chunk : shaper_.Shape(reply)) {
          if (outgoingBytes + chunk.bytes.size() > kMaxPendingBytes) break;
          const Clock::time_point after =
              outgoing.empty() ? made : std::max(outgoing.back().due, made);
          const Clock::time_point due = after + chunk.delay;
          outgoingBytes += chunk.bytes.size();
          outgoing.push_back(TimedChunk{std::move(chunk), due});
        }
      }
    } else if (signalled == served->writing.Event()) {
      if (!served->writing.Finish(served->pipe, bytes)) {
        clientGone();
        continue;
      }
      const bool hangUp = outgoing.front().chunk.hang_up_after;
      outgoingBytes -= outgoing.front().chunk.bytes.size();
      outgoing.pop_front();
      if (hangUp) {
        CloseLine();
        dropAll();
      }
    }
  }
}

}  // namespace kolt2::sim
