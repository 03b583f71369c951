// The window's wire trace: every write and every reply line of its exchange as a debug message
// of the logging category "kolt2.wire". The category is off unless a logging rule turns it on,
// as with any Qt program:
//   QT_LOGGING_RULES="kolt2.wire.debug=true" kolt2
// Each message is one line of WireTraceLine (exchange/wire_trace.h); with Qt's default message
// pattern it reaches standard error as "kolt2.wire: <line>".
#pragma once

#include <QLoggingCategory>

#include "exchange/wire_trace.h"

namespace kolt2::ui {

Q_DECLARE_LOGGING_CATEGORY(lcWire)

// Set on the window's exchange for the life of the window. Each event costs a look at the
// category while it is off; the rules may turn it on or off at any time, and the next event
// follows them. Called on the window thread and the exchange's reader thread.
class WireLog final : public WireTrace {
 public:
  void Wrote(const WireWrite& write) override;
  void Received(const WireReply& reply) override;
};

}  // namespace kolt2::ui
