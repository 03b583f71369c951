#include "ctl/wire_trace_stream.h"

#include <string>

namespace kolt2::ctl {

void StreamWireTrace::Wrote(const WireWrite& write) {
  Put(WireTraceLine(write));
}

void StreamWireTrace::Received(const WireReply& reply) {
  Put(WireTraceLine(reply));
}

void StreamWireTrace::Put(const std::string& line) {
  std::lock_guard lock(mutex_);
  out_ << kWireLinePrefix << line << '\n';
  out_.flush();
}

}  // namespace kolt2::ctl
