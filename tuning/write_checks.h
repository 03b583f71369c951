// What the tuning actions check around their writes: before, that the values they write back
// were read from the machine on the current connection; after, whether every write went through,
// and what to tell the user when one did not.
//
// Pure functions, callable from any thread. The window and kolt2ctl show the same texts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/message.h"
#include "exchange/transport.h"

namespace kolt2 {

// The actions that write to the machine, each named after the button that runs it.
enum class TuningAction {
  Settings,     // "Update": the seven setting commands and the closing command
  TestSquare,   // "Scaling Test"
  Calibration,  // "Calibrate": the new scale factors
  MarkOffsets,  // "DOVOV Offset Update": the ".D6" command and the closing command
};

// The caption of the button that runs the action ("Update", "Scaling Test", ...).
TextId ActionButton(TuningAction action);

// Nothing when every write went through. Otherwise one message that names the action, says how
// much of it reached the machine and what became of the first write that did not go through, and
// what to do, e.g. "The settings were not sent: the cutter at /dev/ttyUSB0 is no longer connected.
// Connect again, then press Update." `results` holds the action's writes in order; `connection`
// is the connection's name (Transport::Name), empty for none.
std::optional<Message> WriteFailureMessage(TuningAction action,
                                           std::span<const WriteResult> results,
                                           std::string_view connection);

// Why "Update" must not write, or nothing when it may. The lists start from the settings the
// machine reported and the force code is reckoned by its model's rule, so both the settings and
// the identity must have been read on this connection: after a Connect that failed, the lists
// may hold another machine's settings, or none, and a low-force model would get another rule's
// force code.
std::optional<Message> SettingsRefusal(bool settingsRead, bool identityRead);

// Shown after a Connect whose identity reply named no model: every model rule goes by the name,
// so nothing can be written by one.
inline constexpr TextId kNoModelNamedMessage = Translatable(
    "The cutter's identity reply named no model, so its settings cannot be sent. "
    "Check that the connection leads to a cutter, then press Connect again.");

// Why "Calibrate" must not write, or nothing when it may: the scale factors must have been read
// on this connection (scaleRead) and both be usable, that is finite and above 0 (a factor of 0
// would be written as 0, a negative one would turn the axis round).
std::optional<Message> CalibrationRefusal(bool scaleRead, double xScale, double yScale);

// What "DOVOV Offset Update" needs to have seen on this connection.
struct MarkOffsetReadings {
  bool identityRead = false;  // the identity reply was parsed on this connection
  std::string_view model;     // its model name
  bool offsetsRead = false;   // the mark-offset reply was parsed on this connection
  // The offsets the update adds to are the ones read: the labels show them (a display step that
  // came before the reply leaves older values there).
  bool shownAsRead = false;
};

// Why the mark-offset update must not write, or nothing when it may.
std::optional<Message> MarkOffsetRefusal(const MarkOffsetReadings& readings);

}  // namespace kolt2
