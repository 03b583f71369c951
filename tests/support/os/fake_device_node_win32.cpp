// The Windows back-end of FakeDeviceNode: a message-mode named pipe, whose server end the node
// holds. One message is one transfer of the device: a read of the client end in message mode
// returns one message, as a read of a USB printer returns one transfer, zero-length ones included.
//
// A pipe instance serves one client, so the node keeps one instance listening at all times and
// makes a new one whenever a client has connected. What is queued goes to the instance whose
// client connected last; while no client is connected (or the last one has gone) it waits and
// goes to the next client, as bytes a device sent wait for the next reader. Received collects what
// the clients wrote, from every instance, in the order the instances were connected.
//
// OpenCount counts the handles given out by Open and Duplicate that are still open client ends
// of this pipe: a handle value that was closed and reused for anything else is not counted.
// Handles opened on the pipe by name elsewhere are not counted.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "tests/support/fake_device_node.h"

namespace kolt2::test {

namespace {

// Large enough that no test's write waits for the node to read it; a test that wants a write the
// device never takes writes more than this.
constexpr DWORD kPipeBufferSize = 64 * 1024;
// The longest any of the node's own waits may take.
constexpr DWORD kWaitMs = 5000;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE ToHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::string UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  return "\\\\.\\pipe\\kolt2-fake-device-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

// The name of the pipe a handle is open on, as the system reports it: the pipe's name below
// \\.\pipe, with a leading backslash. Empty when it is not a pipe or cannot be told.
std::string PipeNameOf(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return {};
  alignas(FILE_NAME_INFO) std::array<char, sizeof(FILE_NAME_INFO) + 2 * MAX_PATH> buffer{};
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(buffer.size())))
    return {};
  const std::size_t length =
      std::min<std::size_t>(info->FileNameLength / sizeof(WCHAR),
                            (buffer.size() - offsetof(FILE_NAME_INFO, FileName)) / sizeof(WCHAR));
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    const WCHAR c = info->FileName[i];
    name.push_back(c < 128 ? static_cast<char>(c) : '?');
  }
  return name;
}

// One instance of the pipe: its server end, and the overlapped connect that waits for a client.
struct Instance {
  HANDLE server = INVALID_HANDLE_VALUE;
  OVERLAPPED connect{};
  bool connected = false;
  bool gone = false;  // its client has closed, or writing to it failed

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    if (server != INVALID_HANDLE_VALUE) {
      if (!connected) {
        ::CancelIoEx(server, &connect);
        ::WaitForSingleObject(connect.hEvent, kWaitMs);
      }
      ::CloseHandle(server);
    }
    if (connect.hEvent != nullptr) ::CloseHandle(connect.hEvent);
  }
};

// One request on an overlapped server end, waited for; the bytes it moved, or the error.
struct Completed {
  bool ok = false;
  DWORD error = 0;
  DWORD bytes = 0;
};

Completed Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started) {
  Completed result;
  if (!started && ::GetLastError() != ERROR_IO_PENDING && ::GetLastError() != ERROR_MORE_DATA) {
    result.error = ::GetLastError();
    return result;
  }
  if (::WaitForSingleObject(overlapped.hEvent, kWaitMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(handle, &overlapped);
    ::WaitForSingleObject(overlapped.hEvent, kWaitMs);
  }
  result.ok = ::GetOverlappedResult(handle, &overlapped, &result.bytes, FALSE);
  if (!result.ok) result.error = ::GetLastError();
  return result;
}

}  // namespace

struct FakeDeviceNode::Impl {
  std::string path;
  std::string pipeName;  // as PipeNameOf reports it
  std::mutex mutex;
  std::deque<std::unique_ptr<Instance>> instances;  // the last one listens
  std::deque<std::string> waiting;                  // queued while no client was there
  std::string received;
  std::set<NativeHandle> givenOut;
  HANDLE ioEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);

  ~Impl() {
    instances.clear();
    if (ioEvent != nullptr) ::CloseHandle(ioEvent);
  }

  void Listen() {
    auto instance = std::make_unique<Instance>();
    instance->connect.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (instance->connect.hEvent == nullptr) Fail("CreateEvent");
    instance->server =
        ::CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
    if (instance->server == INVALID_HANDLE_VALUE) Fail("CreateNamedPipe");
    if (!::ConnectNamedPipe(instance->server, &instance->connect)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED)
        ::SetEvent(instance->connect.hEvent);
      else if (error != ERROR_IO_PENDING)
        Fail("ConnectNamedPipe");
    }
    instances.push_back(std::move(instance));
  }

  // Takes note of a client that connected to the listening instance (waiting up to `waitMs` for
  // one), hands it what was queued, and listens anew.
  void Accept(DWORD waitMs) {
    Instance& listening = *instances.back();
    if (::WaitForSingleObject(listening.connect.hEvent, waitMs) != WAIT_OBJECT_0) return;
    DWORD ignored = 0;
    if (!::GetOverlappedResult(listening.server, &listening.connect, &ignored, FALSE) &&
        ::GetLastError() != ERROR_PIPE_CONNECTED)
      return;
    listening.connected = true;
    Listen();
    while (!waiting.empty() && Send(waiting.front())) waiting.pop_front();
  }

  // Writes one message to the client that connected last; false when there is none.
  bool Send(std::string_view bytes) {
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
      Instance& instance = **it;
      if (!instance.connected) continue;
      if (instance.gone) return false;
      OVERLAPPED overlapped{};
      overlapped.hEvent = ioEvent;
      const BOOL started = ::WriteFile(instance.server, bytes.data(),
                                       static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
      const Completed done = Finish(instance.server, overlapped, started);
      if (done.ok) return true;
      instance.gone = true;
      return false;
    }
    return false;
  }

  // Reads every message waiting at one instance, without waiting for more.
  void Collect(Instance& instance) {
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(instance.server, nullptr, 0, nullptr, &available, nullptr)) {
        instance.gone = true;
        return;
      }
      if (available == 0) {
        // A message of no bytes is no data either; nothing of it is kept.
        return;
      }
      std::vector<char> buffer(available);
      OVERLAPPED overlapped{};
      overlapped.hEvent = ioEvent;
      const BOOL started =
          ::ReadFile(instance.server, buffer.data(), available, nullptr, &overlapped);
      const Completed done = Finish(instance.server, overlapped, started);
      if (!done.ok && done.error != ERROR_MORE_DATA) {
        instance.gone = true;
        return;
      }
      received.append(buffer.data(), std::min<std::size_t>(done.bytes, buffer.size()));
    }
  }

  bool IsClientEnd(NativeHandle handle) const {
    if (handle == kNoHandle) return false;
    DWORD flags = 0;
    if (!::GetNamedPipeInfo(ToHandle(handle), &flags, nullptr, nullptr, nullptr)) return false;
    return (flags & PIPE_SERVER_END) == 0 && PipeNameOf(ToHandle(handle)) == pipeName;
  }
};

FakeDeviceNode::FakeDeviceNode() : impl_(std::make_unique<Impl>()) {
  Impl& n = *impl_;
  if (n.ioEvent == nullptr) Fail("CreateEvent");
  n.path = UniquePipeName();
  n.pipeName = n.path.substr(std::string_view("\\\\.\\pipe").size());
  n.Listen();
}

FakeDeviceNode::~FakeDeviceNode() = default;

const std::string& FakeDeviceNode::Path() const {
  return impl_->path;
}

DeviceHandle FakeDeviceNode::Open() const {
  Impl& n = *impl_;
  std::lock_guard lock(n.mutex);
  n.Accept(0);
  const HANDLE client = ::CreateFileA(n.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
  if (client == INVALID_HANDLE_VALUE) return {};
  // One read, one message: the device's transfers keep their bounds.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
  DeviceHandle handle(reinterpret_cast<NativeHandle>(client));
  n.givenOut.insert(handle.get());
  // The client is connected once CreateFileA has returned; the server end may learn of it a
  // moment later.
  n.Accept(kWaitMs);
  return handle;
}

DeviceHandle FakeDeviceNode::Duplicate(const DeviceHandle& handle) const {
  if (!handle) return {};
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ToHandle(handle.get()), ::GetCurrentProcess(),
                         &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return {};
  Impl& n = *impl_;
  std::lock_guard lock(n.mutex);
  n.givenOut.insert(reinterpret_cast<NativeHandle>(duplicate));
  return DeviceHandle(reinterpret_cast<NativeHandle>(duplicate));
}

bool FakeDeviceNode::Holds(const DeviceHandle& handle) const {
  return impl_->IsClientEnd(handle.get());
}

void FakeDeviceNode::Queue(std::string_view bytes) {
  Impl& n = *impl_;
  std::lock_guard lock(n.mutex);
  n.Accept(0);
  if (!n.waiting.empty() || !n.Send(bytes)) n.waiting.emplace_back(bytes);
}

std::string FakeDeviceNode::Received() {
  Impl& n = *impl_;
  std::lock_guard lock(n.mutex);
  n.Accept(0);
  for (auto& instance : n.instances)
    if (instance->connected) n.Collect(*instance);
  // Instances whose client has gone and whose messages were read are of no more use.
  std::erase_if(n.instances, [](const std::unique_ptr<Instance>& instance) {
    return instance->connected && instance->gone;
  });
  return std::exchange(n.received, {});
}

int FakeDeviceNode::OpenCount() const {
  Impl& n = *impl_;
  std::lock_guard lock(n.mutex);
  std::erase_if(n.givenOut, [&n](NativeHandle handle) { return !n.IsClientEnd(handle); });
  return static_cast<int>(n.givenOut.size());
}

}  // namespace kolt2::test
