// A wire trace written to a stream: every write and every reply line of the exchange as a line,
// with the prefix every program puts before it:
//   kolt2.wire: 8123.004512 /dev/ttyS1 > "\x1B.R4:"
// kolt2ctl's --trace writes it on standard error, the window to the file that KOLT2_WIRE_TRACE
// names.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "exchange/wire_trace.h"

namespace kolt2 {

// Writes each event as one line, flushed, so that a trace of a program that hangs or dies shows
// everything up to that point, and passes it on to next (when given; it must outlive this). The
// events come on two threads; the lines never interleave. The stream must outlive the trace, and
// nothing else may write to it while a query is outstanding (kolt2ctl writes its own messages
// only between queries or once the session has ended).
class StreamWireTrace final : public WireTrace {
 public:
  explicit StreamWireTrace(std::ostream& out, WireTrace* next = nullptr) : out_(out), next_(next) {}
  void Wrote(const WireWrite& write) override;
  void Received(const WireReply& reply) override;

 private:
  void Put(const std::string& line);
  std::mutex mutex_;
  std::ostream& out_;
  WireTrace* const next_;
};

}  // namespace kolt2
