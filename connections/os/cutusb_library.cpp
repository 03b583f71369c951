#include "connections/os/cutusb_library.h"

#include <windows.h>

#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/thread_annotations.h"
#include "connections/os/cutusb_call.h"

namespace kolt2 {

namespace {

// Only the program's folder and the system folder: never the current folder, nor PATH.
constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Path lengths the system can give at most.
constexpr DWORD kMaxPath = 32768;

struct ModuleFree {
  void operator()(HMODULE module) const { ::FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// The loaded library and its functions, called through cutusb_call.h.
struct Api {
  Module module;
  std::string path;
  os::CutusbFunction open = nullptr;
  os::CutusbFunction close = nullptr;
  os::CutusbFunction write = nullptr;
  os::CutusbFunction poll = nullptr;
  os::CutusbFunction read = nullptr;
};

// The export of `module` with `ordinal`; false when there is none.
bool Bind(HMODULE module, int ordinal, os::CutusbFunction& function) {
  const FARPROC found = ::GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (found == nullptr) return false;
  // Kept as void(*)(), which converts to and from any function type without a warning; the
  // function's own arguments are given only by the call (cutusb_call.h).
  function = reinterpret_cast<os::CutusbFunction>(found);
  return true;
}

// The full path of a loaded module (of the program for nullptr).
std::string ModulePath(HMODULE module) {
  std::vector<char> buffer(MAX_PATH);
  while (true) {
    const DWORD size =
        ::GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return {};
    // A path that filled the buffer may have been cut short.
    if (size < buffer.size()) return std::string(buffer.data(), size);
    if (buffer.size() >= kMaxPath) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The folders LoadLibraryExA looks in with kSearchFlags, as a user finds them in the Explorer.
struct SearchFolders {
  std::string program;
  std::string system;
};

SearchFolders Folders() {
  SearchFolders folders;
  const std::string program = ModulePath(nullptr);
  folders.program = program.substr(0, program.find_last_of('\\'));
  // A 32-bit program on 64-bit Windows that asks for the system folder is given SysWOW64.
  char system[MAX_PATH + 1] = {};
  BOOL wow64 = FALSE;
  const UINT size = ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64
                        ? ::GetSystemWow64DirectoryA(system, sizeof system)
                        : ::GetSystemDirectoryA(system, sizeof system);
  folders.system = size > 0 && size < sizeof system ? std::string(system, size) : "system32";
  return folders;
}

// The first of the folders that holds the library, as a path to it; empty when neither does.
std::string FoundIn(const SearchFolders& folders) {
  for (const std::string* folder : {&folders.program, &folders.system}) {
    const std::string path = *folder + '\\' + std::string(kCutusbFileName);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return path;
  }
  return {};
}

// Where the library is looked for, as the end of a sentence.
std::string LookedFor(const SearchFolders& folders) {
  return "looked for in the program's folder (" + folders.program + ") and in the system folder (" +
         folders.system + ")";
}

constexpr std::string_view kReinstall = "Install the maker's USB driver for the cutter again.";

// Why LoadLibraryExA failed with `error`, for the user.
std::string DescribeLoadFailure(DWORD error) {
  const SearchFolders folders = Folders();
  const std::string found = FoundIn(folders);
  if (found.empty() && (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                        error == ERROR_PATH_NOT_FOUND))
    return "The maker's USB library " + std::string(kCutusbFileName) + " is not installed: it is " +
           LookedFor(folders) + ". Install the maker's USB driver for the cutter, or copy " +
           std::string(kCutusbFileName) + " into the program's folder.";
  const std::string what = found.empty() ? std::string(kCutusbFileName) : found;
  if (error == ERROR_BAD_EXE_FORMAT) {
    const std::string bits = sizeof(void*) == 8 ? "64" : "32";
    return "The maker's USB library cannot be used: " + what + " is not a library for " + bits +
           "-bit programs such as this one, or it is damaged. " +
           (sizeof(void*) == 8
                ? "The maker's library is a 32-bit one: use the 32-bit build of KOLT2."
                : std::string(kReinstall));
  }
  return "The maker's USB library cannot be used: " + what +
         " could not be loaded (Windows error " + std::to_string(error) + "); " +
         std::string(kCutusbFileName) + " is " + LookedFor(folders) + ". " +
         std::string(kReinstall);
}

std::string DescribeMissingOrdinal(const std::string& path, int ordinal) {
  return "The maker's USB library is not installed: " + path + " has no function with ordinal " +
         std::to_string(ordinal) +
         ", so it is another library of that name or a version this program cannot use. " +
         std::string(kCutusbFileName) + " is " + LookedFor(Folders()) + ". " +
         std::string(kReinstall);
}

// The library's functions, or why they cannot be had.
struct Loaded {
  std::unique_ptr<Api> api;
  std::string problem;
};

void* LoadSearching(const char* fileName, std::uint32_t searchFlags) {
  return ::LoadLibraryExA(fileName, nullptr, searchFlags);
}

// Windows 7 and Vista without the loader update that brought the search flags refuse them. There
// the library is loaded by its full path, from the first of the same two folders that holds it:
// never by its bare name, which would look in the current folder and PATH as well. With
// LOAD_WITH_ALTERED_SEARCH_PATH the libraries it needs are looked for in its own folder first.
HMODULE LoadByFullPath(DWORD& error) {
  const std::string path = FoundIn(Folders());
  if (path.empty()) {
    error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  const HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  error = ::GetLastError();
  return module;
}

Loaded Load(CutusbSearchingLoad searching) {
  Loaded loaded;
  // A damaged file must not stop the program with the system's message box.
  DWORD oldMode = 0;
  const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode) != FALSE;
  auto raw = static_cast<HMODULE>(searching(std::string(kCutusbFileName).c_str(), kSearchFlags));
  DWORD error = ::GetLastError();
  if (raw == nullptr && error == ERROR_INVALID_PARAMETER) raw = LoadByFullPath(error);
  if (modeSet) ::SetThreadErrorMode(oldMode, nullptr);
  if (raw == nullptr) {
    loaded.problem = DescribeLoadFailure(error);
    return loaded;
  }
  auto api = std::make_unique<Api>();
  api->module.reset(raw);
  api->path = ModulePath(raw);
  const CutusbOrdinals& o = kCutusbOrdinals;
  for (const auto& [ordinal, bound] : {std::pair{o.open, Bind(raw, o.open, api->open)},
                                       std::pair{o.close, Bind(raw, o.close, api->close)},
                                       std::pair{o.write, Bind(raw, o.write, api->write)},
                                       std::pair{o.poll, Bind(raw, o.poll, api->poll)},
                                       std::pair{o.read, Bind(raw, o.read, api->read)}}) {
    if (!bound) {
      loaded.problem = DescribeMissingOrdinal(api->path, ordinal);
      return loaded;  // unloads the library
    }
  }
  loaded.api = std::move(api);
  return loaded;
}

// One handle value the library gave, with what is going on on it.
struct Slot {
  // Guarded by the table's mutex.
  int opens = 0;      // opens of the value not closed yet
  int busy = 0;       // calls on it now in the library
  int closesDue = 0;  // closes asked for while busy, made when the last call returns

  Mutex writeMutex;  // one write at a time
  Mutex readMutex;   // one poll or read at a time
};

}  // namespace

struct CutusbLibrary::State {
  explicit State(CutusbSearchingLoad load) : searchingLoad(load) {}

  const CutusbSearchingLoad searchingLoad;
  Mutex openMutex;  // opens, and the loading they may retry, one at a time

  mutable Mutex tableMutex;
  // Set once, then kept until the object goes: calls use it outside the lock.
  std::unique_ptr<Api> api KOLT2_GUARDED_BY(tableMutex);
  std::string problem KOLT2_GUARDED_BY(tableMutex);
  std::map<std::int32_t, std::shared_ptr<Slot>> slots KOLT2_GUARDED_BY(tableMutex);

  // The loaded library, loading it first when it is not; null when it cannot be had.
  const Api* LoadedApi() KOLT2_REQUIRES(openMutex) {
    {
      MutexLock lock(tableMutex);
      if (api) return api.get();
    }
    Loaded loaded = Load(searchingLoad);
    MutexLock lock(tableMutex);
    api = std::move(loaded.api);
    problem = std::move(loaded.problem);
    return api.get();
  }

  // Runs call(api, slot) on an open handle, with the handle kept open in the library until it
  // returns; -1 without a call for any other handle.
  template <typename Call>
  std::int32_t OnOpenHandle(std::int32_t handle, Call&& call) {
    std::shared_ptr<Slot> slot;
    const Api* loaded = nullptr;
    {
      MutexLock lock(tableMutex);
      const auto it = slots.find(handle);
      if (it == slots.end() || it->second->opens == 0) return -1;
      slot = it->second;
      ++slot->busy;
      loaded = api.get();
    }
    const std::int32_t result = call(*loaded, *slot);
    int closes = 0;
    {
      MutexLock lock(tableMutex);
      if (--slot->busy == 0) {
        closes = std::exchange(slot->closesDue, 0);
        const auto it = slots.find(handle);
        if (slot->opens == 0 && it != slots.end() && it->second == slot) slots.erase(it);
      }
    }
    for (; closes > 0; --closes) os::CutusbClose(loaded->close, handle);
    return result;
  }
};

CutusbLibrary::CutusbLibrary(CutusbSearchingLoad searchingLoad)
    : state_(std::make_unique<State>(searchingLoad != nullptr ? searchingLoad : LoadSearching)) {
  MutexLock lock(state_->openMutex);
  state_->LoadedApi();
}

CutusbLibrary::~CutusbLibrary() {
  MutexLock lock(state_->tableMutex);
  if (state_->api) {
    for (const auto& [handle, slot] : state_->slots)
      for (int closes = slot->opens + slot->closesDue; closes > 0; --closes)
        os::CutusbClose(state_->api->close, handle);
  }
  state_->slots.clear();
  state_->api.reset();
}

std::int32_t CutusbLibrary::VendorUsbOpen(std::int32_t deviceIndex) {
  if (deviceIndex < 0) return -1;
  State& s = *state_;
  MutexLock openLock(s.openMutex);
  const Api* api = s.LoadedApi();
  if (api == nullptr) return -1;
  const std::int32_t handle = os::CutusbOpen(api->open, deviceIndex);
  if (handle == -1) return -1;
  MutexLock lock(s.tableMutex);
  std::shared_ptr<Slot>& slot = s.slots[handle];
  if (!slot) slot = std::make_shared<Slot>();
  ++slot->opens;
  return handle;
}

std::int32_t CutusbLibrary::VendorUsbClose(std::int32_t handle) {
  State& s = *state_;
  const Api* api = nullptr;
  {
    MutexLock lock(s.tableMutex);
    const auto it = s.slots.find(handle);
    if (it == s.slots.end() || it->second->opens == 0) return -1;
    Slot& slot = *it->second;
    --slot.opens;
    if (slot.busy > 0) {
      // The call in the library still uses the handle: it is closed when that call returns.
      ++slot.closesDue;
      return 0;
    }
    if (slot.opens == 0) s.slots.erase(it);
    api = s.api.get();
  }
  return os::CutusbClose(api->close, handle);
}

std::int32_t CutusbLibrary::VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                                           std::int32_t count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) return -1;
  return state_->OnOpenHandle(handle, [&](const Api& api, Slot& slot) {
    MutexLock lock(slot.writeMutex);
    return os::CutusbWrite(api.write, handle, bytes, count);
  });
}

std::int32_t CutusbLibrary::VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) {
  return state_->OnOpenHandle(handle, [&](const Api& api, Slot& slot) {
    std::int32_t ignored = 0;
    MutexLock lock(slot.readMutex);
    return os::CutusbPoll(api.poll, handle, outValue != nullptr ? outValue : &ignored);
  });
}

std::int32_t CutusbLibrary::VendorUsbRead(std::int32_t handle, std::uint8_t* buffer,
                                          std::int32_t capacity, std::int32_t* count) {
  if (capacity < 0 || count == nullptr || (capacity > 0 && buffer == nullptr)) return -1;
  return state_->OnOpenHandle(handle, [&](const Api& api, Slot& slot) {
    MutexLock lock(slot.readMutex);
    return os::CutusbRead(api.read, handle, buffer, capacity, count);
  });
}

std::optional<VendorRefusal> CutusbLibrary::OpenRefusal(std::int32_t /*deviceIndex*/) const {
  return std::nullopt;
}

std::optional<VendorRefusal> CutusbLibrary::Claim(std::int32_t handle) {
  MutexLock lock(state_->tableMutex);
  const auto it = state_->slots.find(handle);
  if (it == state_->slots.end() || it->second->opens == 0)
    return VendorRefusal{DeviceError::NotFound, {}};
  return std::nullopt;
}

std::optional<std::string> CutusbLibrary::Unavailable() const {
  MutexLock lock(state_->tableMutex);
  if (state_->api) return std::nullopt;
  return state_->problem;
}

std::string CutusbLibrary::LoadedFrom() const {
  MutexLock lock(state_->tableMutex);
  return state_->api ? state_->api->path : std::string();
}

}  // namespace kolt2
