#include "window/wire_trace_file.h"

#include <stdexcept>
#include <string>

namespace kolt2::window {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

WireTraceFile::WireTraceFile(const std::filesystem::path& path, WireTrace* next)
    : lines_(out_, next) {
  // Binary: the same "\n" line ends on every system, as kolt2ctl writes them.
  out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_.is_open())
    throw std::runtime_error("The wire trace cannot be written to " + Utf8(path) + " (" +
                             kWireTraceVariable +
                             "). Check that its folder exists and that you may write there; "
                             "KOLT2 goes on without a trace.");
}

}  // namespace kolt2::window
