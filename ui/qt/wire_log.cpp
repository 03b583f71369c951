#include "ui/qt/wire_log.h"

#include <string>

namespace kolt2::ui {

// Debug messages of this category are off by default (Qt turns on those of every other
// category that is not Qt's own).
Q_LOGGING_CATEGORY(lcWire, "kolt2.wire", QtInfoMsg)

namespace {

void Log(const std::string& line) {
  // Passed as an argument, never as the format: the line holds what the machine sent.
  qCDebug(lcWire, "%s", line.c_str());
}

}  // namespace

void WireLog::Wrote(const WireWrite& write) {
  if (lcWire().isDebugEnabled()) Log(WireTraceLine(write));
}

void WireLog::Received(const WireReply& reply) {
  if (lcWire().isDebugEnabled()) Log(WireTraceLine(reply));
}

}  // namespace kolt2::ui
