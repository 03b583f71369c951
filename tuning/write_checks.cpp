#include "tuning/write_checks.h"

#include <algorithm>
#include <cmath>

#include "exchange/model_rules.h"
#include "exchange/number_text.h"

namespace kolt2 {

namespace {

// What the message says of an action: how much of it went, each a clause of its own, and the
// button that runs it again.
struct ActionWords {
  TextId notSent;
  TextId partlySent;
  TextId partlySentCounted;  // with how many of how many commands went
  TextId button;
};

ActionWords WordsFor(TuningAction action) {
  switch (action) {
    case TuningAction::Settings:
      return {Translatable("The settings were not sent"),
              Translatable("The settings were only partly sent"),
              Translatable("The settings were only partly sent (%s of %s commands)"),
              Translatable("Update")};
    case TuningAction::TestSquare:
      return {Translatable("The test square was not sent"),
              Translatable("The test square was only partly sent"),
              Translatable("The test square was only partly sent (%s of %s commands)"),
              Translatable("Scaling Test")};
    case TuningAction::Calibration:
      return {Translatable("The new scale factors were not sent"),
              Translatable("The new scale factors were only partly sent"),
              Translatable("The new scale factors were only partly sent (%s of %s commands)"),
              Translatable("Calibrate")};
    case TuningAction::MarkOffsets:
      break;
  }
  return {Translatable("The new mark offsets were not sent"),
          Translatable("The new mark offsets were only partly sent"),
          Translatable("The new mark offsets were only partly sent (%s of %s commands)"),
          Translatable("DOVOV Offset Update")};
}

// Why the first write that did not go through failed, and what to do: one clause for a
// connection whose name is known and one for none. The last placeholder is the button.
struct ReasonWords {
  TextId named;    // "%s" the connection first
  TextId unnamed;  // the button only
};

ReasonWords ReasonFor(const WriteResult& failed, bool several) {
  if (failed.status == WriteStatus::NotConnected)
    return {Translatable("no cutter is connected at %s. Choose the cutter, press Connect, then "
                         "press %s."),
            Translatable("no cutter is connected. Choose the cutter, press Connect, then press "
                         "%s.")};
  switch (failed.error) {
    case WriteError::Gone:
      return {Translatable("the cutter at %s is no longer connected. Connect again, then press "
                           "%s."),
              Translatable("the cutter is no longer connected. Connect again, then press %s.")};
    case WriteError::TimedOut:
      if (several)
        return {Translatable("the cutter at %s did not take the commands in time. Check that it "
                             "is switched on and ready, then press %s again."),
                Translatable("the cutter did not take the commands in time. Check that it is "
                             "switched on and ready, then press %s again.")};
      return {Translatable("the cutter at %s did not take the command in time. Check that it is "
                           "switched on and ready, then press %s again."),
              Translatable("the cutter did not take the command in time. Check that it is "
                           "switched on and ready, then press %s again.")};
    case WriteError::Io:
      return {Translatable("the cutter at %s reported an input/output error. Check the cable, "
                           "connect again, then press %s."),
              Translatable("the cutter reported an input/output error. Check the cable, connect "
                           "again, then press %s.")};
    case WriteError::None:
    case WriteError::Other:
      break;
  }
  return {Translatable("writing to the cutter at %s failed. Check the cable, connect again, then "
                       "press %s."),
          Translatable("writing to the cutter failed. Check the cable, connect again, then press "
                       "%s.")};
}

// A factor as the message shows it; a value the number text cannot write is named instead.
Message FactorText(double value) {
  if (std::isnan(value)) return Translatable("not a number");
  if (std::isinf(value))
    return value > 0 ? Translatable("infinite") : Translatable("minus infinite");
  return FormatNumber(value);
}

}  // namespace

TextId ActionButton(TuningAction action) {
  return WordsFor(action).button;
}

std::optional<Message> WriteFailureMessage(TuningAction action,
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

  Message outcome = words.partlySent;
  if (whole == 0 && failed->status != WriteStatus::Short) {
    outcome = words.notSent;
  } else if (several && whole > 0) {
    outcome =
        Message(words.partlySentCounted, {std::to_string(whole), std::to_string(results.size())});
  }
  const ReasonWords reason = ReasonFor(*failed, several);
  const Message reasonSaid = connection.empty() ? Message(reason.unnamed, {words.button})
                                                : Message(reason.named, {connection, words.button});
  // Two clauses: what became of the action, then why and what to do.
  // TRANSLATORS: joins what became of an action ("The settings were not sent") and why, with
  // what to do ("the cutter at COM3 is no longer connected. Connect again, then press Update.").
  return Message(Translatable("%s: %s"), {outcome, reasonSaid});
}

std::optional<Message> SettingsRefusal(bool settingsRead, bool identityRead) {
  if (settingsRead && identityRead) return std::nullopt;
  return Translatable(
      "Press Connect first: the settings are sent only to a cutter whose settings and model were "
      "read on this connection.");
}

std::optional<Message> CalibrationRefusal(bool scaleRead, double xScale, double yScale) {
  if (!scaleRead)
    return Translatable(
        "Press Connect first: the calibration needs the scale factors read from this cutter.");
  const auto usable = [](double factor) { return std::isfinite(factor) && factor > 0; };
  if (usable(xScale) && usable(yScale)) return std::nullopt;
  return Message(Translatable("Nothing was sent: this cutter reports the scale factors %s and %s, "
                              "and the calibration needs both above 0. Set them on the cutter "
                              "itself, then press Connect again."),
                 {FactorText(xScale), FactorText(yScale)});
}

std::optional<Message> MarkOffsetRefusal(const MarkOffsetReadings& readings) {
  if (readings.identityRead && !HasMarkOffsetFeature(readings.model)) {
    // The model's name is the cutter's own: it stands as the cutter sent it.
    if (readings.model.empty())
      return Translatable("Nothing was sent: this cutter has no registration-mark sensor.");
    return Message(Translatable("Nothing was sent: this cutter (%s) has no registration-mark "
                                "sensor."),
                   {readings.model});
  }
  if (!readings.identityRead || !readings.offsetsRead)
    return Translatable(
        "Press Connect first: the mark-offset update needs the offsets read from this cutter.");
  if (!readings.shownAsRead)
    return Translatable(
        "Press Connect again and wait until the offsets are shown: the offsets on display are "
        "not the ones read from this cutter.");
  return std::nullopt;
}

}  // namespace kolt2
