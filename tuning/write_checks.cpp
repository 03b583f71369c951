#include "tuning/write_checks.h"

#include <algorithm>
#include <cmath>

#include "exchange/model_rules.h"
#include "exchange/number_text.h"

namespace kolt2 {

namespace {

struct ActionWords {
  std::string_view subject;  // what the action sends
  bool plural;
  std::string_view button;
};

ActionWords WordsFor(TuningAction action) {
  switch (action) {
    case TuningAction::Settings:
      return {"The settings", true, "Update"};
    case TuningAction::TestSquare:
      return {"The test square", false, "Scaling Test"};
    case TuningAction::Calibration:
      return {"The new scale factors", true, "Calibrate"};
    case TuningAction::MarkOffsets:
      return {"The new mark offsets", true, "DOVOV Offset Update"};
  }
  return {"The commands", true, "the button"};
}

std::string CutterAt(std::string_view connection) {
  std::string text = "the cutter";
  if (!connection.empty()) text.append(" at ").append(connection);
  return text;
}

// A factor as the message shows it; a value the number text cannot write is named instead.
std::string FactorText(double value) {
  if (std::isnan(value)) return "not a number";
  if (std::isinf(value)) return value > 0 ? "infinite" : "minus infinite";
  return FormatNumber(value);
}

}  // namespace

std::string_view ActionButton(TuningAction action) {
  return WordsFor(action).button;
}

std::optional<std::string> WriteFailureMessage(TuningAction action,
                                               std::span<const WriteResult> results,
                                               std::string_view connection) {
  const auto failed = std::find_if(results.begin(), results.end(), [](const WriteResult& r) {
    return r.status != WriteStatus::Written;
  });
  if (failed == results.end()) return std::nullopt;

  const ActionWords words = WordsFor(action);
  const auto whole = static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(),
                    [](const WriteResult& r) { return r.status == WriteStatus::Written; }));
  const bool several = results.size() > 1;

  std::string message(words.subject);
  message += words.plural ? " were" : " was";
  if (whole == 0 && failed->status != WriteStatus::Short) {
    message += " not sent";
  } else {
    message += " only partly sent";
    if (several && whole > 0)
      message +=
          " (" + std::to_string(whole) + " of " + std::to_string(results.size()) + " commands)";
  }
  message += ": ";

  const std::string button(words.button);
  const std::string commands = several ? "the commands" : "the command";
  if (failed->status == WriteStatus::NotConnected) {
    message += connection.empty() ? std::string("no cutter is connected")
                                  : "no cutter is connected at " + std::string(connection);
    message += ". Choose the cutter, press Connect, then press " + button + ".";
    return message;
  }
  switch (failed->error) {
    case WriteError::Gone:
      message += CutterAt(connection) + " is no longer connected. Connect again, then press " +
                 button + ".";
      break;
    case WriteError::TimedOut:
      message += CutterAt(connection) + " did not take " + commands +
                 " in time. Check that it is switched on and ready, then press " + button +
                 " again.";
      break;
    case WriteError::Io:
      message += CutterAt(connection) +
                 " reported an input/output error. Check the cable, connect again, then press " +
                 button + ".";
      break;
    case WriteError::None:
    case WriteError::Other:
      message += "writing to " + CutterAt(connection) +
                 " failed. Check the cable, connect again, then press " + button + ".";
      break;
  }
  return message;
}

std::optional<std::string> SettingsRefusal(bool settingsRead, bool identityRead) {
  if (settingsRead && identityRead) return std::nullopt;
  return "Press Connect first: the settings are sent only to a cutter whose settings and model "
         "were read on this connection.";
}

std::optional<std::string> CalibrationRefusal(bool scaleRead, double xScale, double yScale) {
  if (!scaleRead)
    return "Press Connect first: the calibration needs the scale factors read from this cutter.";
  const auto usable = [](double factor) { return std::isfinite(factor) && factor > 0; };
  if (usable(xScale) && usable(yScale)) return std::nullopt;
  return "Nothing was sent: this cutter reports the scale factors " + FactorText(xScale) + " and " +
         FactorText(yScale) +
         ", and the calibration needs both above 0. Set them on the cutter itself, then press "
         "Connect again.";
}

std::optional<std::string> MarkOffsetRefusal(const MarkOffsetReadings& readings) {
  if (readings.identityRead && !HasMarkOffsetFeature(readings.model)) {
    std::string message = "Nothing was sent: this cutter";
    if (!readings.model.empty()) message.append(" (").append(readings.model).append(")");
    return message + " has no registration-mark sensor.";
  }
  if (!readings.identityRead || !readings.offsetsRead)
    return "Press Connect first: the mark-offset update needs the offsets read from this "
           "cutter.";
  if (!readings.shownAsRead)
    return "Press Connect again and wait until the offsets are shown: the offsets on display "
           "are not the ones read from this cutter.";
  return std::nullopt;
}

}  // namespace kolt2
