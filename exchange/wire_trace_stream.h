// kolt2ctl's --trace: every write and every reply line of the exchange as a line on standard
// error, the same line the window's logging category "kolt2.wire" gives, with the same prefix:
//   kolt2.wire: 8123.004512 /dev/ttyS1 > "\x1B.R4:"
#pragma once

#include <mutex>
#include <ostream>

#include "exchange/wire_trace.h"

namespace kolt2::ctl {

// Writes each event as one line, flushed, so that a trace of a command that hangs or dies shows
// everything up to that point. The events come on two threads; the lines never interleave. The
// stream must outlive the trace, and nothing else may write to it while a query is outstanding
// (kolt2ctl writes its own messages only between queries or once the session has ended).
class StreamWireTrace final : public WireTrace {
 public:
  explicit StreamWireTrace(std::ostream& out) : out_(out) {}
  void Wrote(const WireWrite& write) override;
  void Received(const WireReply& reply) override;

 private:
  void Put(const std::string& line);
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace kolt2::ctl
