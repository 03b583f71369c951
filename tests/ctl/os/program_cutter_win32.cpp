/*
 * Gives a separate kolt2ctl process a simulated cutter in one of two ways. Over serial, a
 * CableServer serves the Machine held here, and faults, force and commands go through those
 * objects. Over vendor USB, the constructor writes the starting state to a temporary folder,
 * Environment passes the file paths and the fault to a run, and ForceGrams and Commands read the
 * files back. A set cable marks the serial case.
 */
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ctl/os/cable_server_win32.h"
#include "tests/ctl/os/program_cutter.h"
#include "tests/support/temp_dir.h"

namespace kolt2::test {

namespace {

// A null module handle means the running test program. 32768 characters hold the longest extended
// path; the returned size leaves out the terminator, and a failed call returns 0, which gives an
// empty folder.
std::filesystem::path ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(size);
  return std::filesystem::path(path).parent_path();
}

// path.string() would convert to the active code page and could lose characters; u8string does
// not.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Shortest text that reads back as the same double, whatever the locale. A stream's default six
// digits would turn 10050.76 into 10050.8.
std::string NumberText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The stand-in's state file (sim/os/cutusb_standin/standin.cpp): one "key value" line each.
std::string StateText(const sim::MachineState& s) {
  // ForceGrams looks for its key followed by one space, so keep that spacing here.
  std::ostringstream text;
  text << "hard_clip " << s.hard_clip.x0 << ' ' << s.hard_clip.y0 << ' ' << s.hard_clip.x1 << ' '
       << s.hard_clip.y1 << "\nspeed " << s.settings.speed << "\nforce_grams "
       << s.settings.force_grams << "\noffset_um " << s.settings.offset_um << "\nquality "
       << s.settings.quality << "\nsmooth " << s.settings.smooth << "\nunroll " << s.settings.unroll
       << "\nmedia " << s.settings.media << "\nx_scale " << NumberText(s.x_scale) << "\ny_scale "
       << NumberText(s.y_scale) << "\nmark_x " << NumberText(s.mark_x) << "\nmark_y "
       << NumberText(s.mark_y) << "\ncname " << s.identity.cname << "\nmodel " << s.identity.model
       << "\nversion " << s.identity.version << "\ndate " << s.identity.date << "\ntime "
       << s.identity.time << "\n";
  return text.str();
}

// A file that does not exist gives no lines. Binary mode leaves a CR before the line feed, so it
// is taken off here.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<Transport> ProgramTransports() {
  return {Transport::Serial, Transport::VendorUsb};
}

std::string Kolt2ctlProgram() {
  return Utf8(ProgramFolder() / KOLT2CTL_PROGRAM);
}

struct ProgramCutter::Impl {
  Transport transport;
  sim::Machine machine;
  std::unique_ptr<CableServer> cable;  // serial
  TempDir folder;                      // vendor: the stand-in's state and log
  std::string connection;
  // Read by Environment alone: a change reaches the next run, not one already started.
  std::string fault = "none";

  std::filesystem::path State() const { return folder.Path() / "cutter.state"; }
  std::filesystem::path Log() const { return folder.Path() / "calls.log"; }
};

ProgramCutter::ProgramCutter(Transport transport, const sim::MachineState& state)
    : impl_(std::make_unique<Impl>()) {
  impl_->transport = transport;
  if (transport == Transport::VendorUsb) {
    // The temporary stream closes at the end of this statement, so the state is written out before
    // a run can read it.
    std::ofstream(impl_->State(), std::ios::binary) << StateText(state);
    impl_->connection = "ORV USB";
  } else {
    impl_->machine.SetState(state);
    impl_->cable = std::make_unique<CableServer>(impl_->machine);
    impl_->connection = impl_->cable->PortPath();
  }
}

ProgramCutter::~ProgramCutter() = default;

const std::string& ProgramCutter::Connection() const {
  return impl_->connection;
}

std::vector<std::string> ProgramCutter::Environment() const {
  if (impl_->transport != Transport::VendorUsb) return {};
  return {"KOLT2_CUTUSB_DEVICES=0", "KOLT2_CUTUSB_STATE=" + Utf8(impl_->State()),
          "KOLT2_CUTUSB_LOG=" + Utf8(impl_->Log()), "KOLT2_CUTUSB_FAULT=" + impl_->fault};
}

void ProgramCutter::SetFault(sim::Fault fault) {
  if (impl_->cable) {
    impl_->cable->SetFault(fault, sim::ReplyShaper::kEveryReply, 0);
  } else {
    impl_->fault = std::string(sim::FaultName(fault));
  }
}

std::int64_t ProgramCutter::ForceGrams() const {
  if (impl_->cable) return impl_->machine.State().settings.force_grams;
  // Read afresh at each call, as a run may have changed the file. The key and its space are 12
  // characters: "force_grams 150" leaves 150.
  for (const std::string& line : Lines(impl_->State()))
    if (line.starts_with("force_grams ")) return std::stoll(line.substr(12));
  // No file or no such line: a value that no expected force equals.
  return -1;
}

std::vector<std::string> ProgramCutter::Commands() const {
  std::vector<std::string> commands;
  if (impl_->cable) {
    commands = impl_->machine.CommandLog();
    std::transform(commands.begin(), commands.end(), commands.begin(), sim::Printable);
    return commands;
  }
  // The text after the 8 characters of "command " is taken as logged, without the Printable step
  // of the serial case.
  for (const std::string& line : Lines(impl_->Log()))
    if (line.starts_with("command ")) commands.push_back(line.substr(8));
  return commands;
}

const sim::Machine* ProgramCutter::Machine() const {
  return impl_->cable ? &impl_->machine : nullptr;
}

}  // namespace kolt2::test
