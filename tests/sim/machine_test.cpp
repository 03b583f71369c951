// The simulated cutter's protocol, driven as the tool drives it: through a real pty.
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/os/pty_server.h"
#include "tests/sim/pty_client.h"

namespace kolt2::sim {
namespace {

using testing::PtyClient;

MachineState SampleState() {
  MachineState state;
  state.hard_clip = HardClip{0, 0, 24000, 50000};
  state.settings = Settings{12, 80, 275, 3, 0, 1, 3};
  state.x_scale = 10050;
  state.y_scale = -9975.5;
  state.mark_x = 13;
  state.mark_y = -0.4;
  state.identity = Identity{"KRS", "Marten 24 QV", "V1.05", "2023/11/02", "08:15:00"};
  return state;
}

class MachineOverPty : public ::testing::Test {
 protected:
  explicit MachineOverPty(MachineState state = SampleState()) : machine_(std::move(state)) {}

  Machine machine_;
  PtyServer server_{machine_};
  PtyClient tool_{server_.SlavePath()};
};

TEST_F(MachineOverPty, EachQueryIsAnsweredInItsGrammar) {
  const struct {
    const char* query;
    const char* reply;
  } cases[] = {
      {"OH;", "0,0,24000,50000"},
      {"\x1B.R1:", "0,12,80,275,3,0,1,3;"},
      {"\x1B.R3:", "0,10050,-9975.5;"},
      {"\x1B.R4:", "0,KRS,Marten 24 QV,V1.05,2023/11/02,08:15:00;"},
      {"\x1B.R5:", "0,13,-0.4;"},
      // The connection list's probe adds a line end; it must not produce a second reply.
      {"\x1B.R4:\r\n", "0,KRS,Marten 24 QV,V1.05,2023/11/02,08:15:00;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.query));
    EXPECT_EQ(tool_.Ask(c.query), c.reply);
  }
  EXPECT_EQ(tool_.ReadFor(testing::milliseconds(50)).bytes, "") << "one reply per query";
}

TEST_F(MachineOverPty, RepliesComeWholeAndInOrderHoweverCommandsAreCut) {
  // Five queries in one write, with stray line ends between them...
  tool_.Write("OH;\r\n\x1B.R1:\x1B.R3:\r\x1B.R4:\n\x1B.R5:");
  const auto five = tool_.ReadUntil(
      [](const std::string& b) { return std::count(b.begin(), b.end(), '\r') == 5; });
  EXPECT_EQ(five.bytes,
            "0,0,24000,50000\r0,12,80,275,3,0,1,3;\r0,10050,-9975.5;\r"
            "0,KRS,Marten 24 QV,V1.05,2023/11/02,08:15:00;\r0,13,-0.4;\r");

  // ...and one query cut into pieces: no reply until its terminator has arrived.
  tool_.Write("\x1B.R");
  EXPECT_EQ(tool_.ReadFor(testing::milliseconds(50)).bytes, "");
  tool_.Write("3");
  EXPECT_EQ(tool_.Ask(":"), "0,10050,-9975.5;");

  EXPECT_EQ(machine_.CommandLog(), (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:",
                                                             "\x1B.R4:", "\x1B.R5:", "\x1B.R3:"}));
  EXPECT_EQ(machine_.ReplyLog(),
            (std::vector<std::string>{"0,0,24000,50000", "0,12,80,275,3,0,1,3;", "0,10050,-9975.5;",
                                      "0,KRS,Marten 24 QV,V1.05,2023/11/02,08:15:00;", "0,13,-0.4;",
                                      "0,10050,-9975.5;"}));
}

struct SettingCase {
  const char* name;
  const char* model;
  const char* commands;
  const char* settings_reply;  // after the commands, from SampleState's 12,80,275,3,0,1,3
};

class SettingCommands : public MachineOverPty, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingCommands, ChangeWhatTheNextSettingsQueryReports) {
  machine_.SetModel(GetParam().model);
  tool_.Write(GetParam().commands);
  EXPECT_EQ(tool_.Ask("\x1B.R1:"), GetParam().settings_reply);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SettingCommands,
    ::testing::Values(
        // One press of "Update" on a model without low-force steps: eight commands.
        SettingCase{"UpdateOnStandardModel", "Plotter X60",
                    "\x1B.C1;16;2:\x1B.C1;17;1:\x1B.C1;18;0:\x1B.C1;19;1:\x1B.C1;20;0:"
                    "\x1B.C1;21;1:\x1B.C1;22;64:\x1B.C1;0;:",
                    "0,40,100,250,1,1,0,1;"},
        SettingCase{"HeavyDraftSingle", "Plotter X60",
                    "\x1B.C1;16;7:\x1B.C1;17;0:\x1B.C1;18;1:\x1B.C1;21;0:\x1B.C1;0;:",
                    "0,10,80,1000,3,0,1,3;"},
        // Force codes: grams on low-force models, (32 g + 25) div 50 on the others, where
        // the machine reports the smallest force that has the code.
        SettingCase{"LowForceCodeIsGrams", "Marten 24 QV",
                    "\x1B.C1;22;250:", "0,12,250,275,3,0,1,3;"},
        SettingCase{"LowForceWithoutSensor", "Marten 24", "\x1B.C1;22;5:", "0,12,5,275,3,0,1,3;"},
        SettingCase{"OtherLowForceFamily", "Tovel 15", "\x1B.C1;22;123:", "0,12,123,275,3,0,1,3;"},
        SettingCase{"StandardTopCode", "Plotter X60", "\x1B.C1;22;256:", "0,12,400,275,3,0,1,3;"},
        SettingCase{"StandardLowestCode", "Plotter X60", "\x1B.C1;22;3:", "0,12,4,275,3,0,1,3;"},
        SettingCase{"ModelMatchIsCaseSensitive", "marten 24 qv",
                    "\x1B.C1;22;250:", "0,12,390,275,3,0,1,3;"},
        // A list with no current item sends -1; indexes past the list change nothing either.
        SettingCase{"NoItemOrOutOfRangeKeepsSettings", "Plotter X60",
                    "\x1B.C1;16;-1:\x1B.C1;17;2:\x1B.C1;18;-1:\x1B.C1;19;2:\x1B.C1;20;-1:"
                    "\x1B.C1;21;9:\x1B.C1;22;-1:\x1B.C1;22;257:\x1B.C1;16;8:\x1B.C1;0;:",
                    "0,12,80,275,3,0,1,3;"},
        SettingCase{"MalformedValuesAreIgnored", "Plotter X60",
                    "\x1B.C1;16;x:\x1B.C1;16:\x1B.C1;;2:\x1B.C1;17;1.5:\x1B.C1;99;1:",
                    "0,12,80,275,3,0,1,3;"}),
    [](const ::testing::TestParamInfo<SettingCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(MachineOverPty, BladeOffsetIndexesMapToTheOffsetList) {
  const char* offsets[] = {"0", "175", "250", "275", "300", "500", "750", "1000"};
  for (int index = 0; index < 8; ++index) {
    tool_.Write("\x1B.C1;16;" + std::to_string(index) + ":");
    EXPECT_EQ(tool_.Ask("\x1B.R1:"), std::string("0,12,80,") + offsets[index] + ",3,0,1,3;");
  }
}

TEST_F(MachineOverPty, CalibrationTextSetsTheScaleFactors) {
  const std::string calibration = "\x1B.C6;1;10100:\x1B.C6;0;9949:\x1B.C1;0;:\x1B.C6;2;:PD;PU;";
  tool_.Write(calibration);
  EXPECT_EQ(tool_.Ask("\x1B.R3:"), "0,10100,9949;");

  tool_.Write("\x1B.C6;1;-3:\x1B.C6;2;77:\x1B.C6;1;zz:");  // negative kept, others ignored
  EXPECT_EQ(tool_.Ask("\x1B.R3:"), "0,-3,9949;");

  const std::vector<std::string> log = machine_.CommandLog();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6),
            (std::vector<std::string>{"\x1B.C6;1;10100:", "\x1B.C6;0;9949:", "\x1B.C1;0;:",
                                      "\x1B.C6;2;:", "PD;", "PU;"}));
}

TEST_F(MachineOverPty, MarkOffsetCommandSetsTheOffsets) {
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"\x1B.D6;13;-4:", "0,13,-4;"},
      {"\x1B.D6;0.4;0:", "0,0.4,0;"},
      {"\x1B.D6;1.5E2;-2.5e-1:", "0,150,-0.25;"},
      {"\x1B.D6;abc;1:", "0,150,-0.25;"},    // not a number: unchanged
      {"\x1B.D6;7:", "0,150,-0.25;"},        // one coordinate only: unchanged
      {"\x1B.D6;1e400;1:", "0,150,-0.25;"},  // beyond a double: unchanged
      {"\x1B.D6;nan;inf:", "0,150,-0.25;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.command));
    tool_.Write(c.command);
    EXPECT_EQ(tool_.Ask("\x1B.R5:"), c.reply);
  }
}

TEST_F(MachineOverPty, TestSquareIsRecordedAsPenMoves) {
  tool_.Write("VS30;SP1;PA250,-500;PR;PU0,0;PD0,0,493.75,0,0,4000,-493.75,0,0,-4000;PU;");
  tool_.Ask("OH;");  // a reply means every command before it has been applied

  std::vector<PenMove> drawn;
  for (const PenMove& move : machine_.PenMoves()) {
    if (move.pen_down && move.from != move.to) drawn.push_back(move);
  }
  const Point a{250, -500}, b{743.75, -500}, c{743.75, 3500}, d{250, 3500};
  EXPECT_EQ(drawn, (std::vector<PenMove>{{true, a, b}, {true, b, c}, {true, c, d}, {true, d, a}}));
  ASSERT_FALSE(machine_.PenMoves().empty());
  EXPECT_FALSE(machine_.PenMoves().front().pen_down) << "the move to the start is pen-up";
}

TEST_F(MachineOverPty, UnknownOverlongAndBrokenCommandsDoNotDisturbTheNextQuery) {
  tool_.Write("IN;\x1B.R9:\x1B.Q;1:");
  EXPECT_EQ(tool_.Ask("OH;"), "0,0,24000,50000");

  // A command that overruns the bound is dropped up to its terminator, however far that is; the
  // fragment of an HP-GL instruction that an escape cuts short is dropped too.
  tool_.Write(std::string(Machine::kMaxCommandBytes + 100, 'X'));
  std::string atTheBound(Machine::kMaxCommandBytes, 'Y');
  atTheBound += ';';
  tool_.Write(atTheBound);
  tool_.Write("PD12");
  EXPECT_EQ(tool_.Ask("\x1B.R3:"), "0,10050,-9975.5;");
  EXPECT_EQ(machine_.DroppedBytes(), 2 * Machine::kMaxCommandBytes + 100 + 1 + 4);

  EXPECT_EQ(machine_.CommandLog(),
            (std::vector<std::string>{"IN;", "\x1B.R9:", "\x1B.Q;1:", "OH;", "\x1B.R3:"}));
}

TEST(SimPty, PrinterFileStandInWorksWithoutTermios) {
  // The tool uses the slave like a USB printer device file: no termios of its own. Carriage
  // returns must arrive as they are, and nothing may be echoed back or held for a line feed.
  Machine machine;
  PtyServer server(machine);
  PtyClient tool(server.SlavePath(), /*set_raw=*/false);
  tool.Write("\x1B.R4:\r\n");
  EXPECT_EQ(tool.ReadLine().bytes, "0,KOLT,Marten 24 QV,V2.10,2024/03/15,10:30:00;\r");
  tool.Write("OH;");
  EXPECT_EQ(tool.ReadFor(testing::milliseconds(100)).bytes, "0,0,12345,67890\r");
}

TEST(SimModel, RichTextModelNameIsJustAName) {
  Machine machine;
  machine.SetModel("<b>Bold</b><img src=x>");
  EXPECT_EQ(machine.Receive("\x1B.R4:"),
            (std::vector<std::string>{"0,KOLT,<b>Bold</b><img src=x>,V2.10,2024/03/15,10:30:00;"}));
}

}  // namespace
}  // namespace kolt2::sim
