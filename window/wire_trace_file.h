// The window's wire trace in a file: every write and every reply line of the window's exchange,
// one line each, the same lines that kolt2ctl --trace writes and that the Qt face's logging
// category kolt2.wire gives:
//   kolt2.wire: 8123.004512 /dev/ttyS1 > "\x1B.R4:"
// A program with a window has no console on Windows, so the trace goes to a file, named by the
// environment variable KOLT2_WIRE_TRACE; each face reads that variable as its system keeps it
// (UTF-16 on Windows) and opens the trace here. Unset or empty, there is no trace.
#pragma once

#include <filesystem>
#include <fstream>

#include "exchange/wire_trace_stream.h"

namespace kolt2::window {

inline constexpr char kWireTraceVariable[] = "KOLT2_WIRE_TRACE";

class WireTraceFile final : public WireTrace {
 public:
  // Creates the file, or empties the one there, and passes every event on to next as well (when
  // given; it must outlive this). Raises std::runtime_error with the message for the user when
  // the file cannot be opened.
  explicit WireTraceFile(const std::filesystem::path& path, WireTrace* next = nullptr);

  // Each line is flushed as it is written, so that the trace of a window that hangs or dies holds
  // everything up to that point. Window thread and reader thread; lines never interleave.
  void Wrote(const WireWrite& write) override { lines_.Wrote(write); }
  void Received(const WireReply& reply) override { lines_.Received(reply); }

 private:
  std::ofstream out_;
  StreamWireTrace lines_;
};

}  // namespace kolt2::window
