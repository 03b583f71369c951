/*
 * Pins the exact wording of the messages and refusals that the tuning actions show, by calling
 * plain functions with made-up inputs, so no window or device takes part. One group turns a list
 * of write results into a single sentence; the other three decide whether an action may start,
 * given what was read from the cutter. In all of them an empty optional means there is nothing to
 * tell the user. Most tests walk a table of inputs with the expected text beside them, so a change
 * of wording has to be made here as well.
 */
#include "tuning/write_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kolt2 {
namespace {

// The 4 is a byte count; the expected messages count commands, so it shows up in none of them.
const WriteResult kWritten{WriteStatus::Written, 4, WriteError::None};
const WriteResult kNotConnected = WriteResult::NoConnection();
WriteResult Failed(WriteError error) {
  return {WriteStatus::Failed, 0, error};
}
// One result stands for one command, so n becomes the total in "3 of 8 commands".
std::vector<WriteResult> Repeat(const WriteResult& r, std::size_t n) {
  return std::vector<WriteResult>(n, r);
}
// Takes its first list by value, so the appended results go into a copy and the order is kept: a
// first, then b. That order matters because the message describes the earliest failure.
std::vector<WriteResult> Then(std::vector<WriteResult> a, const std::vector<WriteResult>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WriteFailureMessage, NothingWhenEveryWriteWentThrough) {
  EXPECT_EQ(WriteFailureMessage(TuningAction::Settings, Repeat(kWritten, 8), "/dev/ttyUSB0"),
            std::nullopt);
  // An empty result list counts as no failure, even with no connection named.
  EXPECT_EQ(WriteFailureMessage(TuningAction::TestSquare, {}, ""), std::nullopt);
}

TEST(WriteFailureMessage, NamesTheActionHowMuchWentAndTheFirstFailure) {
  struct Row {
    TuningAction action;
    std::vector<WriteResult> results;
    std::string connection;
    std::string message;
  };
  // The wording turns on how much arrived. Three written and five failed gives "3 of 8 commands",
  // while eight failures give "not sent" with no count. A lone short write is "partly sent"
  // without a count, since its 12 bytes are less than one whole command.
  const Row rows[] = {
      {TuningAction::Settings, Repeat(Failed(WriteError::Gone), 8), "/dev/ttyUSB0",
       "The settings were not sent: the cutter at /dev/ttyUSB0 is no longer connected. Connect "
       "again, then press Update."},
      // The device went after three commands; the rest failed at once.
      {TuningAction::Settings, Then(Repeat(kWritten, 3), Repeat(Failed(WriteError::Gone), 5)),
       "/dev/ttyUSB0",
       "The settings were only partly sent (3 of 8 commands): the cutter at /dev/ttyUSB0 is no "
       "longer connected. Connect again, then press Update."},
      // Before any Connect, and over a serial port that showed no machine.
      {TuningAction::TestSquare,
       {kNotConnected},
       "",
       "The test square was not sent: no cutter is connected. Choose the cutter, press Connect, "
       "then press Scaling Test."},
      {TuningAction::Settings, Repeat(kNotConnected, 8), "/dev/ttyS0",
       "The settings were not sent: no cutter is connected at /dev/ttyS0. Choose the cutter, "
       "press Connect, then press Update."},
      // One write cut short: some of its bytes arrived.
      {TuningAction::Calibration,
       {{WriteStatus::Short, 12, WriteError::TimedOut}},
       "/dev/usb/lp0",
       "The new scale factors were only partly sent: the cutter at /dev/usb/lp0 did not take the "
       "command in time. Check that it is switched on and ready, then press Calibrate again."},
      {TuningAction::MarkOffsets,
       {kWritten, Failed(WriteError::Io)},
       "/dev/usb/lp0",
       "The new mark offsets were only partly sent (1 of 2 commands): the cutter at /dev/usb/lp0 "
       "reported an input/output error. Check the cable, connect again, then press DOVOV Offset "
       "Update."},
      // The first failure is the one described, even when later writes went through.
      {TuningAction::Settings, Then({Failed(WriteError::Other)}, Repeat(kWritten, 7)), "ORV USB0",
       "The settings were only partly sent (7 of 8 commands): writing to the cutter at ORV USB0 "
       "failed. Check the cable, connect again, then press Update."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // Compares an optional with a string: an empty optional equals no string, so a missing message
    // fails the row too.
    EXPECT_EQ(WriteFailureMessage(row.action, row.results, row.connection), row.message);
  }
}

TEST(SettingsRefusal, OnlyAfterTheSettingsAndTheModelWereReadOnThisConnection) {
  const std::string connectFirst =
      "Press Connect first: the settings are sent only to a cutter whose settings and model were "
      "read on this connection.";
  // The four calls cover both flags in full; either one missing gives the same text.
  EXPECT_EQ(SettingsRefusal(true, true), std::nullopt);
  EXPECT_EQ(SettingsRefusal(false, false), connectFirst);
  EXPECT_EQ(SettingsRefusal(true, false), connectFirst);  // the identity reply never came
  EXPECT_EQ(SettingsRefusal(false, true), connectFirst);
}

TEST(CalibrationRefusal, OnlyFactorsReadOnThisConnectionAndAboveZero) {
  // Infinity is above 0 and NaN compares false with everything, so a bare sign test such as x <= 0
  // would let both through. The last row requires that they be refused, and spelled out in words.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Row {
    bool read;
    double x, y;
    std::optional<std::string> refusal;
  };
  // The bound is strict but has no margin: 1e-300 is accepted and 0 is refused. One bad factor is
  // enough, and the message still quotes both.
  const Row rows[] = {
      {true, 10012.5, 9987, std::nullopt},
      {true, 1e-300, 1, std::nullopt},
      {false, 10000, 10000,
       "Press Connect first: the calibration needs the scale factors read from this cutter."},
      {true, 0, 9987,
       "Nothing was sent: this cutter reports the scale factors 0 and 9987, and the calibration "
       "needs both above 0. Set them on the cutter itself, then press Connect again."},
      {true, 10000, -10000,
       "Nothing was sent: this cutter reports the scale factors 10000 and -10000, and the "
       "calibration needs both above 0. Set them on the cutter itself, then press Connect "
       "again."},
      {true, kInf, std::nan(""),
       "Nothing was sent: this cutter reports the scale factors infinite and not a number, and "
       "the calibration needs both above 0. Set them on the cutter itself, then press Connect "
       "again."},
  };
  for (const Row& row : rows) {
    // Traces the inputs, because accepted rows have no refusal text to identify them by.
    SCOPED_TRACE(testing::Message() << row.read << " " << row.x << " " << row.y);
    EXPECT_EQ(CalibrationRefusal(row.read, row.x, row.y), row.refusal);
  }
}

TEST(MarkOffsetRefusal, OnlyOffsetsReadAndShownForAModelWithTheSensor) {
  const std::string connectFirst =
      "Press Connect first: the mark-offset update needs the offsets read from this cutter.";
  struct Row {
    // Filled by position: identity read, model, offsets read, offsets shown. The last two are both
    // bools, so swapping them would still compile.
    MarkOffsetReadings readings;
    std::optional<std::string> refusal;
  };
  // The model decides between rows with equal flags: with the identity read but no offsets,
  // "Marten 24 QV" is told to connect first, while "Orca 60" is told it has no sensor. An empty
  // model drops the parentheses from that sentence.
  const Row rows[] = {
      {{true, "Marten 24 QV", true, true}, std::nullopt},
      {{false, "Marten 24 QV", false, false}, connectFirst},
      // The identity came, but the display step that asks for the offsets came before it.
      {{true, "Marten 24 QV", false, false}, connectFirst},
      {{true, "Orca 60", false, false},
       "Nothing was sent: this cutter (Orca 60) has no registration-mark sensor."},
      {{true, "", false, false}, "Nothing was sent: this cutter has no registration-mark sensor."},
      // The offsets came after the step that shows them.
      {{true, "Tovel QV", true, false},
       "Press Connect again and wait until the offsets are shown: the offsets on display are not "
       "the ones read from this cutter."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.readings.model);
    EXPECT_EQ(MarkOffsetRefusal(row.readings), row.refusal);
  }
}

}  // namespace
}  // namespace kolt2
