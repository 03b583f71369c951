// kolt2ctl's writing commands against the simulator: set, calibrate, mark-offset and test-square
// write the window's commands from values read on this connection, and refuse before writing
// anything when a value does not fit the machine; a maker's library that returns 0 or 1 for a
// write that worked does not make them fail.
#include <gtest/gtest.h>

#include "tests/connections/fake_vendor_usb.h"
#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {
namespace {

using Commands = std::vector<std::string>;

// Takes the first list by value, so passing a shared constant such as kConnectQueries copies it
// and the constant stays as it was for later tests.
Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SetOverEachTransport : public CtlOnSimulator,
                             public ::testing::WithParamInterface<Transport> {};

// Three settings are named; the other values in the eight commands must come from what this run
// read first. The check goes three ways: the printed changes, the exact command text on the wire,
// and a second run that reads the machine again.
TEST_P(SetOverEachTransport, WritesTheEightUpdateCommandsKeepingWhatWasReadThenStatusShowsThem) {
  const std::string connection = Attach(GetParam());
  struct Row {
    std::string model;
    // The code depends on the model: the same 120 g goes out as 120 to the Marten and as 77 to the
    // Orca.
    std::string force22;  // the force code for 120 g
  };
  for (const Row& row : {Row{"Marten 24 QV", "120"}, Row{"Orca 60", "77"}}) {
    SCOPED_TRACE(row.model);
    machine_.SetState(DistinctState(row.model));
    const Outcome set = Run({"set", connection, "force=120", "offset=0.5", "weight=light"});
    ASSERT_EQ(set.status, 0) << set;
    EXPECT_EQ(set.out,
              "force: 150 g -> 120 g\n"
              "offset: 0.275 mm -> 0.500 mm\n"
              "weight: Heavy -> Light\n");
    // The sensor model is also asked for its mark offsets, so its connect list is longer. The
    // count passed to TakeCommands covers queries and writes together, because the simulator may
    // still be reading writes when the program has returned.
    const Commands queries = row.model == "Orca 60" ? kConnectQueries : kSensorConnectQueries;
    // Quality (Draft), smoothing (off), unroll (on) and media (Single) as read.
    EXPECT_EQ(TakeCommands(queries.size() + 8),
              Concat(queries, {"\x1B.C1;16;5:", "\x1B.C1;17;1:", "\x1B.C1;18;1:", "\x1B.C1;19;0:",
                               "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;" + row.force22 + ":",
                               "\x1B.C1;0;:"}));

    // A separate run with its own connection, so the values shown are the ones the machine stored
    // and not ones the set command remembered.
    const Outcome status = Run({"status", connection, "--json"});
    ASSERT_EQ(status.status, 0) << status;
    EXPECT_EQ(JsonAt(status.out, "/force"), "120");
    EXPECT_EQ(JsonAt(status.out, "/offset"), "0.5");
    EXPECT_EQ(JsonAt(status.out, "/speed"), "40");  // the speed the machine takes for light media
    EXPECT_EQ(JsonString(status.out, "/quality"), "Draft");
    EXPECT_EQ(JsonString(status.out, "/unroll"), "Enable");
    EXPECT_EQ(JsonString(status.out, "/media"), "Single");
    // Drops the queries of the status run; left in the log, they would come before the next row's
    // expected commands.
    TakeCommands();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SetOverEachTransport, ::testing::ValuesIn(kTransports),
                         TransportTestName);

TEST_F(CtlOnSimulator, SetRefusesWhatTheMachineCannotTakeAndWritesNothing) {
  const std::string connection = Attach(Transport::Serial);
  struct Row {
    std::string model;
    std::vector<std::string> settings;
    std::string message;  // the start of the first line of stderr, after "kolt2ctl: "
    // Both defaults are written into the simulated state below. A row overrides them to make the
    // machine report something unwritable: quality 4 matches no list item, and 300 g is above the
    // Marten 24's 250 g.
    int quality = 3;      // as the machine reports it
    int force = 150;
  };
  // The force limits are tried one gram outside: 251 and 401 above the two models' maxima, 4 below
  // the common minimum of 5. Speed and weight together count as the same setting given twice. In
  // the last two rows the named setting is fine by itself; a value that was not named is what
  // stops the command.
  const Row rows[] = {
      {"Marten 24", {"force=251"}, "force: 251 g is outside 5 to 250 g, the range of this model"},
      {"Orca 60", {"force=401"}, "force: 401 g is outside 5 to 400 g"},
      {"Orca 60", {"force=4"}, "force: 4 g is outside 5 to 400 g"},
      {"Orca 60", {"force=12.5"}, "force: '12.5' is not a whole number of grams"},
      {"Orca 60", {"force=heavy"}, "force: 'heavy' is not a valid floating point value"},
      {"Orca 60", {"offset=0.2"}, "offset: 0.2 mm is not on the blade offset list"},
      {"Orca 60", {"quality=medium"}, "quality: 'medium' is not one of fine, draft"},
      {"Marten 24 QV", {"media=roll"}, "media: this model's media type cannot be chosen"},
      {"Orca 60", {"colour=red"}, "unknown setting 'colour'"},
      {"Orca 60", {"speed=20", "weight=light"}, "weight is given twice"},
      {"Orca 60", {"force"}, "'force' is not a setting: write KEY=VALUE"},
      // Read values that "Update" would not write back as they are.
      {"Orca 60",
       {"force=100"},
       "the cutter reports values that cannot be written back "
       "unchanged: quality matches no item (fine, draft)",
       4},
      {"Marten 24",
       {"quality=fine"},
       "the cutter reports values that cannot be written back "
       "unchanged: force of 300 g is outside 5 to 250 g",
       3,
       300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.settings.front());
    sim::MachineState state = DistinctState(row.model);
    state.settings.quality = row.quality;
    state.settings.force_grams = row.force;
    machine_.SetState(state);
    std::vector<std::string> args = {"set", connection};
    args.insert(args.end(), row.settings.begin(), row.settings.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 2) << outcome;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the message may go on after the text in the row.
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: " + row.message, 0), 0u) << outcome;
    EXPECT_NE(outcome.err.find("kolt2ctl: nothing was written\n"), std::string::npos) << outcome;
    EXPECT_TRUE(OnlyQueriesSince());
    // Compares the whole state, including the deliberately odd quality or force, so a refusal must
    // not have corrected those either.
    EXPECT_EQ(machine_.State(), state);
  }

  // Named, a value that could not be kept is written as given.
  sim::MachineState state = DistinctState("Orca 60");
  // The same unwritable quality as in the table, but now the command names quality, so the old
  // value need not be kept. It is printed as "none" because it has no list item.
  state.settings.quality = 4;
  machine_.SetState(state);
  const Outcome named = Run({"set", connection, "quality=fine", "force=100"});
  EXPECT_EQ(named.status, 0) << named;
  EXPECT_EQ(named.out, "quality: none -> Fine\nforce: 150 g -> 100 g\n");
  EXPECT_EQ(machine_.State().settings.quality, 1);
}

TEST_F(CtlOnSimulator, CalibrateWritesFactorsFromThoseReadOnThisConnection) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  const Outcome outcome = Run({"calibrate", connection, "--measured", "101,99"});
  ASSERT_EQ(outcome.status, 0) << outcome;
  // 10012.5 x 1.01 and 9987 x 0.99, truncated.
  EXPECT_EQ(outcome.out, "xScale: 10012.5 -> 10112\nyScale: 9987 -> 9887\n");
  // Ten is the four connect queries plus the six commands that calibration writes.
  EXPECT_EQ(
      TakeCommands(10),
      Concat(kConnectQueries,
             {"\x1B.C6;1;10112:", "\x1B.C6;0;9887:", "\x1B.C1;0;:", "\x1B.C6;2;:", "PD;", "PU;"}));
  EXPECT_EQ(machine_.State().x_scale, 10112);
  EXPECT_EQ(machine_.State().y_scale, 9887);

  // Measured equals size, so the ratio is 1 and the factors stay the same. The old values are read
  // afresh, so 10112 and 9887 here also show that the first run's factors were stored.
  const Outcome json = Run({"calibrate", connection, "--size=50,50", "--measured=50,50", "--json"});
  ASSERT_EQ(json.status, 0) << json;
  EXPECT_TRUE(SameJson(json.out, R"({"changes": {
      "xScale": {"old": 10112, "new": 10112}, "yScale": {"old": 9887, "new": 9887}}})"));
}

TEST_F(CtlOnSimulator, CalibrateRefusesBeforeWriting) {
  const std::string connection = Attach(Transport::Serial);
  struct Row {
    std::string measured;
    double xScale;
    // 2 where the sizes given are at fault, 1 where the machine's own factors leave nothing to
    // calibrate from.
    int status;
    std::string message;
  };
  const Row rows[] = {
      // The 5 % band, with the window's text.
      {"95,100", 10000, 2,
       "The actual output size should not differ from the test plot size by "
       "over 3%.Please check and enter the actual output size again."},
      {"0,100", 10000, 2, "the sizes: Floating point division by zero"},
      {"100,x", 10000, 2, "--measured: 'x' is not a valid floating point value"},
      // A factor read as 0 or below: nothing to calibrate from, said as the window says it.
      {"100,100", 0, 1,
       "Nothing was sent: this cutter reports the scale factors 0 and 9987, and the calibration "
       "needs both above 0. Set them on the cutter itself, then press Connect again."},
      {"100,100", -10000, 1, "Nothing was sent: this cutter reports the scale factors -10000 and"},
  };
  for (const Row& row : rows) {
    // The factor is part of the trace because two rows share the sizes 100,100 and differ only in
    // it.
    SCOPED_TRACE(row.measured + " " + std::to_string(row.xScale));
    sim::MachineState state = DistinctState("Orca 60");
    // Only the X factor is replaced; Y keeps 9987 from DistinctState, which is why the expected
    // message names "0 and 9987".
    state.x_scale = row.xScale;
    machine_.SetState(state);
    const Outcome outcome = Run({"calibrate", connection, "--measured", row.measured});
    EXPECT_EQ(outcome.status, row.status) << outcome;
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: " + row.message, 0), 0u) << outcome;
    EXPECT_NE(outcome.err.find("kolt2ctl: nothing was written\n"), std::string::npos);
    EXPECT_TRUE(OnlyQueriesSince());
    EXPECT_EQ(machine_.State(), state);
  }
}

// One unit is 0.025 mm, so the adjustment of 0.05 and -0.1 mm is 2 and -4 units: 40 + 2 = 42 and
// -12 - 4 = -16.
TEST_F(CtlOnSimulator, MarkOffsetAddsToTheOffsetsReadWritesThemAndReadsThemBack) {
  const std::string connection = Attach(Transport::VendorUsb);
  machine_.SetState(DistinctState("Marten 24 QV"));  // 40 and -12 units: 1 and -0.3 mm
  const Outcome outcome = Run({"mark-offset", connection, "--adjust", "0.05,-0.1"});
  ASSERT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, "markXOffset: 1 mm -> 1.05 mm\nmarkYOffset: -0.3 mm -> -0.4 mm\n");
  // Twelve is five queries, two writes and five queries again: the read-back repeats the whole
  // connect sequence, not just the mark-offset query.
  EXPECT_EQ(TakeCommands(12),
            Concat(Concat(kSensorConnectQueries, {"\x1B.D6;42;-16:", "\x1B.C1;0;:"}),
                   kSensorConnectQueries));
  EXPECT_EQ(machine_.State().mark_x, 42);
  EXPECT_EQ(machine_.State().mark_y, -16);
}

TEST_F(CtlOnSimulator, MarkOffsetRefusesBeforeWriting) {
  const std::string connection = Attach(Transport::Serial);
  struct Row {
    std::string model;
    std::string adjust;
    std::string message;
  };
  // "Orca QV 60" shows that having QV somewhere in the name is not enough for a sensor. 0.01 mm is
  // 0.4 of a step, so it fails the step rule; 2.525 mm is exactly 101 steps, so only the range,
  // which ends at 100 steps, can refuse it.
  const Row rows[] = {
      {"Marten 24", "0.025,0", "the cutter's model 'Marten 24' has no registration-mark sensor"},
      {"Orca QV 60", "0.025,0", "the cutter's model 'Orca QV 60' has no registration-mark sensor"},
      {"Marten 24 QV", "0.01,0", "--adjust: DX 0.01 mm is not a whole number of 0.025 mm steps"},
      {"Marten 24 QV", "0,2.525", "--adjust: DY 2.525 mm is outside -2.5 to 2.5 mm"},
      {"Marten 24 QV", "0.025", "--adjust takes two numbers X,Y, not '0.025'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model + " " + row.adjust);
    machine_.SetState(DistinctState(row.model));
    const Outcome outcome = Run({"mark-offset", connection, "--adjust", row.adjust});
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: " + row.message, 0), 0u) << outcome;
    EXPECT_TRUE(OnlyQueriesSince());
    EXPECT_EQ(machine_.State(), DistinctState(row.model));
  }
}

TEST_F(CtlOnSimulator, TestSquareIsTheScalingTestsSquare) {
  const std::string connection = Attach(Transport::DirectUsb);
  machine_.SetState(DistinctState("Orca 60"));
  const Outcome outcome = Run({"test-square", connection, "--size", "12.345,100"});
  ASSERT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.out, "size: 12.345 x 100 mm\n");
  // Lengths go out at 40 units per mm with the fraction kept: 12.345 mm is 493.8 and 100 mm is
  // 4000. After PR the pairs are relative moves, and they add up to zero, so the pen ends where it
  // started. Taking the commands here also empties the log for the refusals below.
  EXPECT_EQ(TakeCommands(10),
            Concat(kConnectQueries, {"VS30;", "SP1;", "PR;", "PU0,0;",
                                     "PD0,0,493.8,0,0,4000,-493.8,0,0,-4000;", "PU;"}));

  // A square the paper cannot hold, or of no size, is not drawn.
  for (const char* size : {"400,100", "0,10", "-5,10"}) {
    // 400 mm would fit the simulated paper's width of 1697.25 mm but not its length of 308.625 mm,
    // so the first size is held against the length.
    const Outcome refused = Run({"test-square", connection, "--size", size});
    EXPECT_EQ(refused.status, 2) << refused;
    EXPECT_TRUE(OnlyQueriesSince()) << size;
  }
}

// Libraries differ in what a write that worked returns. 0 and 1 are writes that worked: every
// command goes out, the command succeeds, and the mark offsets are read back.
TEST_F(CtlOnSimulator, WritesThatTheLibraryAnswersWithZeroOrOneWorked) {
  const std::string connection = Attach(Transport::VendorUsb);
  struct Row {
    std::vector<std::string> args;
    // For mark-offset this is its two writes plus the full sensor query list, so the count is
    // reached only if the read-back happens too.
    std::size_t commands;  // after the Connect's queries
  };
  const Row rows[] = {
      {{"set", connection, "force=100"}, 8},
      {{"test-square", connection}, 6},
      {{"calibrate", connection, "--measured", "101,99"}, 6},
      {{"mark-offset", connection, "--adjust", "0.025,0"}, 2 + kSensorConnectQueries.size()},
  };
  for (const std::int32_t result : {0, 1}) {
    WriteResultVendorUsb library(vendor_, result);
    env_.session.vendor = &library;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.args.front() + " with the write result " + std::to_string(result));
      // Set again for each row, since the commands before it changed settings, scale factors or
      // mark offsets.
      machine_.SetState(DistinctState("Marten 24 QV"));
      const Outcome outcome = Run(row.args);
      EXPECT_EQ(outcome.status, 0) << outcome;
      EXPECT_EQ(outcome.err, "") << outcome;
      EXPECT_EQ(TakeCommands(kSensorConnectQueries.size() + row.commands).size(),
                kSensorConnectQueries.size() + row.commands);
    }
  }
  // The last library object ended with the loop; without this the session would keep a pointer to
  // a destroyed object.
  env_.session.vendor = &vendor_;
}

}  // namespace
}  // namespace kolt2::test
