/*
 * Streams the status first, then stdout and stderr under their own headings, each passed through
 * EscapeWireBytes on the way.
 */
#include "tests/support/run_program.h"

#include "exchange/wire_trace.h"

namespace kolt2::test {

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "exit " << outcome.status << "\n--- stdout\n"
             << EscapeWireBytes(outcome.out) << "\n--- stderr\n"
             << EscapeWireBytes(outcome.err);
}

}  // namespace kolt2::test
