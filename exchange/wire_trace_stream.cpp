/*
 * Formats each wire event into one line, writes and flushes it under the lock, and forwards the
 * event to next_ once the lock is released.
 */
#include "exchange/wire_trace_stream.h"

namespace kolt2 {

void StreamWireTrace::Wrote(const WireWrite& write) {
  Put(WireTraceLine(write));
  if (next_ != nullptr) next_->Wrote(write);
}

void StreamWireTrace::Received(const WireReply& reply) {
  Put(WireTraceLine(reply));
  if (next_ != nullptr) next_->Received(reply);
}

void StreamWireTrace::Put(const std::string& line) {
  const std::lock_guard lock(mutex_);
  out_ << kWireLinePrefix << line << '\n';
  out_.flush();
}

}  // namespace kolt2
