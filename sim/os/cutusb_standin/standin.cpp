// The stand-in CUTUSB.DLL: simulated cutters (sim::Machine) behind the vendor USB devices of
// sim::VendorUsbSim, reached through the five functions of standin.h, which exports.cpp exports
// by ordinal alone, in the calling convention of each DLL (see CMakeLists.txt here). Its one
// purpose is testing the tool's loader and everything above it without the maker's library.
//
// Control. Everything is read from the environment when the library is loaded, so that a test can
// set it for its own process or for a program it starts:
//   KOLT2_CUTUSB_LOG=path        append a line to this file for every call (see Log below), every
//                                command a machine received, and the library's own path when it
//                                is loaded; nothing is logged without it
//   KOLT2_CUTUSB_DEVICES=0,2     the indexes that have a cutter plugged in (default "0"; empty for
//                                none)
//   KOLT2_CUTUSB_STATE=path      the machines' state: read at load (missing keys keep the
//                                simulator's defaults), written back after every write that
//                                changed a machine, as a cutter keeps its settings
//   KOLT2_CUTUSB_LINE_END=cr     what ends a reply: cr (default), crlf or none
//   KOLT2_CUTUSB_FAULT=NAME[:N]  the simulator's reply faults (kolt2-sim's --fault names)
//   KOLT2_CUTUSB_WRITE_PAUSE_MS=n  every write logs "write <handle> pauses" and waits this long
//                                before it reaches the machine (for tests of calls that overlap)
//   KOLT2_CUTUSB_WRITE_RESULT=n  what every write returns instead of the byte count, as libraries
//                                differ in that; a negative n fails every write, and its bytes
//                                never reach the machine
// A setting that cannot be read is logged as "error ..." and written to stderr; the library then
// finds no device at all.
//
// State file: one "key value" line per value, keys as sim::MachineState names them: hard_clip
// (four integers), speed, force_grams, offset_um, quality, smooth, unroll, media, x_scale,
// y_scale, mark_x, mark_y, cname, model, version, date, time (the rest of the line).
#include "sim/os/cutusb_standin/standin.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/thread_annotations.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/vendor_usb_sim.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

using kolt2::Mutex;
using kolt2::MutexLock;
namespace sim = kolt2::sim;

std::optional<std::string> Environment(const char* name) {
  const DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  const DWORD written = ::GetEnvironmentVariableA(name, value.data(), size);
  if (written >= size) return std::nullopt;
  value.resize(written);
  return value;
}

template <typename Number>
Number ParseNumber(std::string_view text, const std::string& what) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty())
    throw std::runtime_error(what + ": '" + std::string(text) + "' is not a number");
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// ---------------------------------------------------------------- the state file

struct Field {
  const char* key;
  std::int64_t sim::Settings::*setting;
  double sim::MachineState::*number;
  std::string sim::Identity::*text;
};

constexpr Field kFields[] = {
    {"speed", &sim::Settings::speed, nullptr, nullptr},
    {"force_grams", &sim::Settings::force_grams, nullptr, nullptr},
    {"offset_um", &sim::Settings::offset_um, nullptr, nullptr},
    {"quality", &sim::Settings::quality, nullptr, nullptr},
    {"smooth", &sim::Settings::smooth, nullptr, nullptr},
    {"unroll", &sim::Settings::unroll, nullptr, nullptr},
    {"media", &sim::Settings::media, nullptr, nullptr},
    {"x_scale", nullptr, &sim::MachineState::x_scale, nullptr},
    {"y_scale", nullptr, &sim::MachineState::y_scale, nullptr},
    {"mark_x", nullptr, &sim::MachineState::mark_x, nullptr},
    {"mark_y", nullptr, &sim::MachineState::mark_y, nullptr},
    {"cname", nullptr, nullptr, &sim::Identity::cname},
    {"model", nullptr, nullptr, &sim::Identity::model},
    {"version", nullptr, nullptr, &sim::Identity::version},
    {"date", nullptr, nullptr, &sim::Identity::date},
    {"time", nullptr, nullptr, &sim::Identity::time},
};

std::string NumberText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

sim::MachineState ParseState(const std::string& text, const std::string& path) {
  sim::MachineState state;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + " line " + std::to_string(number);
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "hard_clip") {
      const std::vector<std::string_view> corners = Split(value, ' ');
      if (corners.size() != 4) throw std::runtime_error(where + ": hard_clip takes 4 numbers");
      state.hard_clip = {ParseNumber<std::int64_t>(corners[0], where),
                         ParseNumber<std::int64_t>(corners[1], where),
                         ParseNumber<std::int64_t>(corners[2], where),
                         ParseNumber<std::int64_t>(corners[3], where)};
      continue;
    }
    const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&](const Field& f) { return key == f.key; });
    if (field == std::end(kFields)) throw std::runtime_error(where + ": unknown key '" + key + "'");
    if (field->setting != nullptr) {
      state.settings.*field->setting = ParseNumber<std::int64_t>(value, where);
    } else if (field->number != nullptr) {
      state.*field->number = ParseNumber<double>(value, where);
    } else {
      state.identity.*field->text = value;
    }
  }
  return state;
}

std::string StateText(const sim::MachineState& state) {
  std::string text = "hard_clip " + std::to_string(state.hard_clip.x0) + ' ' +
                     std::to_string(state.hard_clip.y0) + ' ' + std::to_string(state.hard_clip.x1) +
                     ' ' + std::to_string(state.hard_clip.y1) + '\n';
  for (const Field& field : kFields) {
    text += field.key;
    text += ' ';
    if (field.setting != nullptr) {
      text += std::to_string(state.settings.*field.setting);
    } else if (field.number != nullptr) {
      text += NumberText(state.*field.number);
    } else {
      text += state.identity.*field.text;
    }
    text += '\n';
  }
  return text;
}

// ---------------------------------------------------------------- the log

// One line per event, appended with one write each, so that lines of several threads, and of
// several processes in turn, never mix. The file stays shared for reading and writing, so that a
// test reads it while the library is loaded.
class Log {
 public:
  explicit Log(const std::optional<std::string>& path) {
    if (!path) return;
    file_ = ::CreateFileA(path->c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~Log() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Line(std::string text) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    text += '\n';
    MutexLock lock(mutex_);
    DWORD written = 0;
    ::WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  Mutex mutex_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// ---------------------------------------------------------------- the library

class Standin {
 public:
  explicit Standin(HINSTANCE instance) : log_(Environment("KOLT2_CUTUSB_LOG")) {
    char path[MAX_PATH + 1] = {};
    const DWORD size = ::GetModuleFileNameA(instance, path, MAX_PATH);
    log_.Line("loaded " + std::string(path, size));
    try {
      Configure();
    } catch (const std::exception& error) {
      // Set up wrongly, it finds no device rather than cutters the test did not ask for.
      for (int i = 0; i < sim::VendorUsbSim::kMaxDevices; ++i) usb_.Unplug(i);
      log_.Line(std::string("error ") + error.what());
      std::fprintf(stderr, "CUTUSB.DLL stand-in: %s\n", error.what());
    }
  }
  ~Standin() { log_.Line("unloaded"); }
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  std::int32_t Open(std::int32_t deviceIndex) {
    const std::int32_t handle = usb_.VendorUsbOpen(deviceIndex);
    if (handle != -1) {
      MutexLock lock(mutex_);
      deviceOf_[handle] = deviceIndex;
    }
    log_.Line("open " + std::to_string(deviceIndex) + " = " + std::to_string(handle));
    return handle;
  }

  std::int32_t Close(std::int32_t handle) {
    const std::int32_t result = usb_.VendorUsbClose(handle);
    if (result >= 0) {
      MutexLock lock(mutex_);
      deviceOf_.erase(handle);
    }
    log_.Line("close " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
  }

  std::int32_t Write(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
    if (writePause_.count() > 0) {
      log_.Line("write " + std::to_string(handle) + " pauses");
      std::this_thread::sleep_for(writePause_);
    }
    std::int32_t result = writeResult_.value_or(0);
    if (result >= 0) {
      const std::int32_t sent = usb_.VendorUsbWrite(handle, bytes, count);
      if (sent >= 0) SaveState(handle);
      if (sent < 0 || !writeResult_) result = sent;
    }
    log_.Line("write " + std::to_string(handle) + ' ' + std::to_string(count) + " = " +
              std::to_string(result));
    return result;
  }

  std::int32_t Poll(std::int32_t handle, std::int32_t* outValue) {
    const std::int32_t result = usb_.VendorUsbPoll(handle, outValue);
    log_.Line("poll " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
  }

  std::int32_t Read(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                    std::int32_t* count) {
    const std::int32_t result = usb_.VendorUsbRead(handle, buffer, capacity, count);
    log_.Line("read " + std::to_string(handle) + ' ' + std::to_string(capacity) + " = " +
              std::to_string(result) + (result >= 0 ? ' ' + std::to_string(*count) : ""));
    return result;
  }

 private:
  void Configure() {
    statePath_ = Environment("KOLT2_CUTUSB_STATE").value_or("");
    sim::MachineState state;
    if (!statePath_.empty()) {
      std::ifstream file(statePath_, std::ios::binary);
      if (!file) throw std::runtime_error("KOLT2_CUTUSB_STATE: cannot read " + statePath_);
      std::ostringstream text;
      text << file.rdbuf();
      state = ParseState(text.str(), statePath_);
    }
    saved_ = state;

    sim::LineEnd lineEnd = sim::LineEnd::Cr;
    const std::string end = Environment("KOLT2_CUTUSB_LINE_END").value_or("cr");
    if (end == "crlf") {
      lineEnd = sim::LineEnd::CrLf;
    } else if (end == "none") {
      lineEnd = sim::LineEnd::None;
    } else if (end != "cr") {
      throw std::runtime_error("KOLT2_CUTUSB_LINE_END: '" + end + "' is none of cr, crlf, none");
    }

    sim::Fault fault = sim::Fault::None;
    int faultReplies = sim::ReplyShaper::kEveryReply;
    if (const auto text = Environment("KOLT2_CUTUSB_FAULT")) {
      const std::vector<std::string_view> parts = Split(*text, ':');
      const auto named = sim::FaultFromName(parts[0]);
      if (!named || parts.size() > 2)
        throw std::runtime_error("KOLT2_CUTUSB_FAULT: '" + *text + "' names no fault");
      fault = *named;
      if (parts.size() == 2) faultReplies = ParseNumber<int>(parts[1], "KOLT2_CUTUSB_FAULT");
    }

    if (const auto pause = Environment("KOLT2_CUTUSB_WRITE_PAUSE_MS"))
      writePause_ =
          std::chrono::milliseconds(ParseNumber<int>(*pause, "KOLT2_CUTUSB_WRITE_PAUSE_MS"));

    if (const auto result = Environment("KOLT2_CUTUSB_WRITE_RESULT"))
      writeResult_ = ParseNumber<std::int32_t>(*result, "KOLT2_CUTUSB_WRITE_RESULT");

    const std::string devices = Environment("KOLT2_CUTUSB_DEVICES").value_or("0");
    if (devices.empty()) return;
    for (const std::string_view index : Split(devices, ',')) {
      const int at = ParseNumber<int>(index, "KOLT2_CUTUSB_DEVICES");
      if (at < 0 || at >= sim::VendorUsbSim::kMaxDevices)
        throw std::runtime_error("KOLT2_CUTUSB_DEVICES: no index " + std::string(index));
      auto& machine = machines_[at];
      machine = std::make_unique<sim::Machine>(state);
      machine->SetCommandObserver(
          [this](const std::string& command) { log_.Line("command " + sim::Printable(command)); });
      usb_.PlugIn(at, *machine, lineEnd);
      usb_.SetFault(at, fault, faultReplies);
    }
  }

  // Writes the state of the machine behind handle back to the state file, when it changed.
  void SaveState(std::int32_t handle) {
    if (statePath_.empty()) return;
    MutexLock lock(mutex_);
    const auto device = deviceOf_.find(handle);
    if (device == deviceOf_.end()) return;
    const sim::MachineState state = machines_.at(device->second)->State();
    if (state == saved_) return;
    std::ofstream file(statePath_, std::ios::binary | std::ios::trunc);
    file << StateText(state);
    if (file.flush()) saved_ = state;
  }

  Log log_;
  std::map<int, std::unique_ptr<sim::Machine>> machines_;  // declared before usb_: outlives it
  sim::VendorUsbSim usb_;
  std::chrono::milliseconds writePause_{0};
  std::optional<std::int32_t> writeResult_;  // nullopt: the byte count
  std::string statePath_;

  Mutex mutex_;
  std::map<std::int32_t, int> deviceOf_ KOLT2_GUARDED_BY(mutex_);
  sim::MachineState saved_ KOLT2_GUARDED_BY(mutex_);
};

Standin* loaded = nullptr;  // from DllMain's attach to its detach

}  // namespace

namespace kolt2::standin {

std::int32_t Open(std::int32_t deviceIndex) {
  return loaded->Open(deviceIndex);
}

std::int32_t Close(std::int32_t handle) {
  return loaded->Close(handle);
}

std::int32_t Write(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
  return loaded->Write(handle, bytes, count);
}

std::int32_t Poll(std::int32_t handle, std::int32_t* outValue) {
  return loaded->Poll(handle, outValue);
}

std::int32_t Read(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                  std::int32_t* count) {
  return loaded->Read(handle, buffer, capacity, count);
}

}  // namespace kolt2::standin

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    try {
      loaded = new Standin(instance);
    } catch (...) {
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary; at the process's end the other threads are gone, mid-call
    // perhaps, and the system takes everything back.
    delete loaded;
    loaded = nullptr;
  }
  return TRUE;
}
