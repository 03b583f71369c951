// kolt2.exe's journeys end to end under wine: the program itself in its window, driven with the
// mouse and keyboard at the layout's coordinates, and the cutter simulator at the far end of the
// program's COM port (the null-modem cable). The expectations are the Qt window's journeys'.
//
// The journeys run once more with LANGUAGE set to a second language: they find every control by
// the layout table, not by its caption, so they pass as they are, and every message box they read
// back is expected in that language, from the same catalog as the program's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/message.h"
#include "exchange/exchange.h"
#include "exchange/number_text.h"
#include "sim/machine.h"
#include "tests/ctl/os/cable_server_win32.h"
#include "tests/support/display_text_cases.h"
#include "tests/support/distinct_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_lines.h"
#include "tests/ui_win32/kolt2_program.h"
#include "tests/ui_win32/window_driver.h"
#include "window/display_text.h"
#include "window/translation.h"

namespace kolt2::test {
namespace {

using Commands = std::vector<std::string>;
const std::string kClosing = "\x1B.C1;0;:";
const Commands kConnectQueries = {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"};

// The language the program speaks in this run: the one LANGUAGE names, as the program chooses.
const window::Translation& Shown() {
  static const window::Translation translation = window::Translation::ForUser();
  return translation;
}

// A list item as the program shows it in this run's language: words translated, numbers not.
std::string Item(std::string_view english) {
  return std::string(Shown().Find(english));
}

// A message as the program shows it in this run's language.
std::string Said(const Message& message) {
  return Shown()(message);
}

Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Journey : public ::testing::Test {
 protected:
  Journey() : cable_(machine_) {}

  // The program's COM port as a user types it ("COM17").
  static std::string Port() {
    const char* port = std::getenv("KOLT2_TEST_COM");
    return port != nullptr ? port : "";
  }

  void Start() { window_.emplace(Kolt2Program()); }

  Kolt2Window& W() { return *window_; }

  // Types the port, presses Connect and waits until the display shows the model (and, for a model
  // with the mark sensor, until the offsets were asked for). The display's tick comes about 230 ms
  // after the identity query went out, and ticks again while the reply is still due.
  void Connect(const sim::MachineState& state) {
    machine_.SetState(state);
    ASSERT_TRUE(W().TypeInto("CBConnects", Port()));
    ASSERT_TRUE(W().Press("BuConnect"));
    ASSERT_TRUE(W().WaitForText("LaMName", state.identity.model))
        << NoMessages() << machine_.CommandLog().size() << " commands heard, "
        << machine_.ReplyLog().size() << " replies sent";
    // A model with the mark sensor is asked for its offsets too, which the next tick shows.
    if (state.identity.model.ends_with(" QV")) {
      ASSERT_TRUE(WaitFor([&] { return machine_.CommandLog().size() >= taken_ + 5; }, kReactLimit));
    }
  }

  // The commands the machine received since the last call, once at least atLeast have come.
  Commands TakeCommands(std::size_t atLeast = 0) {
    WaitFor([&] { return machine_.CommandLog().size() >= taken_ + atLeast; }, kReactLimit);
    // A moment for any that follow.
    WaitFor([] { return false; }, 200ms);
    const Commands all = machine_.CommandLog();
    Commands fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, all.size())),
                   all.end());
    taken_ = all.size();
    return fresh;
  }

  std::string NoMessages() {
    std::string shown;
    for (const MessageBox& box : W().Messages()) shown += "message shown: " + box.text + "\n";
    return shown;
  }

  // Clicks the button once it is enabled and returns the message it shows, dismissed.
  std::string MessageOf(std::string_view button) {
    EXPECT_TRUE(W().Press(button)) << button << " stays disabled";
    const std::optional<MessageBox> box = W().WaitForMessage();
    if (!box) return "(no message; " + W().InputState() + ")";
    EXPECT_TRUE(Kolt2Window::Dismiss(*box));
    return box->text;
  }

  sim::Machine machine_;
  CableServer cable_;
  std::optional<Kolt2Window> window_;
  std::size_t taken_ = 0;
};

TEST_F(Journey, ConnectFillsTheDisplay) {
  Start();
  Connect(DistinctState("Orca 60"));
  EXPECT_EQ(TakeCommands(), kConnectQueries);
  const std::pair<const char*, const char*> labels[] = {
      {"LaLength", "308.625"}, {"LaWidth", "1697.25"}, {"LaSpeed", "20"},
      {"LaForce", "150"},      {"LaOffset", "275"},    {"LaAccel", "3"},
      {"LaSmooth", "0"},       {"LaUnroll", "1"},      {"LaMedia", "3"},
      {"LaXScale", "10012.5"}, {"LaYScale", "9987"},   {"LaCName", "KOLTC"},
      {"LaMName", "Orca 60"},  {"LaVer", "V3.01"},     {"LaDate", "2023/11/02"},
      {"LaTime", "08:15:42"},  {"LaWeight", "Heavy"},
  };
  for (const auto& [label, text] : labels) EXPECT_EQ(W().Text(label), text) << label;
  const std::pair<const char*, const char*> lists[] = {
      {"CBWeight", "Heavy"},  {"CBAccel", "Draft"},    {"CBMedia", "Single"},
      {"CBUnroll", "Enable"}, {"CBSmooth", "Disable"}, {"CBOffset", "0.275"},
  };
  for (const auto& [list, text] : lists) EXPECT_EQ(W().Text(list), Item(text)) << list;
  EXPECT_EQ(W().ScrollPosition("SBForce"), 150);
  EXPECT_TRUE(W().Enabled("CBMedia"));
  EXPECT_TRUE(WaitFor([&] { return W().Enabled("BuUpdate"); }, kReactLimit));
  EXPECT_TRUE(W().Enabled("BuDOVOVUpdate"));
  EXPECT_FALSE(W().Visible("BuDOVOVUpdate"));
  EXPECT_EQ(W().Text("LaDOVOV_X_Offset"), "0.000");
  EXPECT_EQ(NoMessages(), "");
}

TEST_F(Journey, UpdateWritesTheEightSettingCommands) {
  sim::MachineState state = DistinctState("Orca 60");
  state.settings = {/*speed*/ 40, /*force*/ 100, /*offset*/ 250, /*quality*/ 1,
                    /*smooth*/ 1, /*unroll*/ 0,  /*media*/ 1};
  Start();
  Connect(state);
  TakeCommands();

  ASSERT_TRUE(W().Choose("CBOffset", Item("0.500")));
  ASSERT_TRUE(W().Choose("CBWeight", Item("Heavy")));
  ASSERT_TRUE(W().Choose("CBAccel", Item("Draft")));
  ASSERT_TRUE(W().Choose("CBSmooth", Item("Disable")));
  ASSERT_TRUE(W().Choose("CBUnroll", Item("Enable")));
  ASSERT_TRUE(W().Choose("CBMedia", Item("Single")));
  // A click on the scroll bar's right arrow is one step, and gives the bar the focus; the right
  // arrow key steps on from there.
  W().Click("SBForce", POINT{Row("SBForce").width - 6, Row("SBForce").height / 2});
  ASSERT_TRUE(W().WaitForText("LaForce", "101"));
  // One step per key, each through the window's handler: on a busy machine that takes a while.
  Kolt2Window::Key(VK_RIGHT, false, 149);
  EXPECT_TRUE(W().WaitForText("LaForce", "250", 3 * kReactLimit));

  ASSERT_TRUE(W().Press("BuUpdate"));
  EXPECT_EQ(TakeCommands(8),
            Commands({"\x1B.C1;16;5:", "\x1B.C1;17;0:", "\x1B.C1;18;1:", "\x1B.C1;19;0:",
                      "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;160:", kClosing}));
  const sim::Settings held = machine_.State().settings;
  EXPECT_EQ(held, (sim::Settings{sim::kHeavyMediaSpeed, 250, 500, 3, 0, 1, 3}));
  EXPECT_EQ(NoMessages(), "");
}

TEST_F(Journey, ScalingTestThenCalibrate) {
  sim::MachineState state = DistinctState("Orca 60");
  state.x_scale = 10000;
  state.y_scale = 10000;
  Start();
  Connect(state);
  TakeCommands();
  W().TurnToPage(1);
  ASSERT_TRUE(WaitFor([&] { return W().Visible("TabSheet2"); }, kReactLimit));

  ASSERT_TRUE(W().TypeInto("EdTestDraw_X", "100.0"));
  ASSERT_TRUE(W().TypeInto("EdTestDraw_Y", "50"));
  ASSERT_TRUE(W().Press("BuScale1"));
  EXPECT_EQ(TakeCommands(6), Commands({"VS30;", "SP1;", "PR;", "PU0,0;",
                                       "PD0,0,4000,0,0,2000,-4000,0,0,-2000;", "PU;"}));

  ASSERT_TRUE(W().TypeInto("EdTestDraw_Y", "100.0"));
  ASSERT_TRUE(W().TypeInto("EdMeasure_x", "101.0"));
  ASSERT_TRUE(W().TypeInto("EdMeasure_y", "97"));
  ASSERT_TRUE(W().Press("BuScale2"));
  EXPECT_EQ(TakeCommands(6), Commands({"\x1B.C6;1;10100:", "\x1B.C6;0;9700:", kClosing,
                                       "\x1B.C6;2;:", "PD;", "PU;"}));
  EXPECT_EQ(machine_.State().x_scale, 10100);
  EXPECT_EQ(machine_.State().y_scale, 9700);
  EXPECT_EQ(NoMessages(), "");
}

TEST_F(Journey, MarkOffsetsAdjustedWrittenAndReadBack) {
  sim::MachineState state = DistinctState("Marten 24 QV");
  state.mark_x = 12;
  state.mark_y = 0;
  Start();
  Connect(state);
  ASSERT_TRUE(W().WaitForText("LaDOVOV_X_Offset", "0.3"));
  ASSERT_EQ(W().Text("LaDOVOV_Y_Offset"), "0");
  TakeCommands();
  W().TurnToPage(1);
  ASSERT_TRUE(WaitFor([&] { return W().Visible("BuDOVOVUpdate"); }, kReactLimit));

  // The spinner's upper arrow: one step up.
  W().Click("UpDown1", POINT{8, 5});
  EXPECT_TRUE(W().WaitForText("EdDOVOV_X_Offset", "0.025"));
  ASSERT_TRUE(W().TypeInto("EdDOVOV_Y_Offset", "-0.1"));

  ASSERT_TRUE(W().Press("BuDOVOVUpdate"));
  EXPECT_EQ(TakeCommands(7),
            Concat(Concat({"\x1B.D6;13;-4:", kClosing}, kConnectQueries), {"\x1B.R5:"}));
  EXPECT_EQ(machine_.State().mark_x, 13);
  EXPECT_EQ(machine_.State().mark_y, -4);
  EXPECT_TRUE(W().WaitForText("LaDOVOV_X_Offset", "0.325"));
  EXPECT_TRUE(W().WaitForText("LaDOVOV_Y_Offset", "-0.1"));
  EXPECT_EQ(W().Text("KRSOFFSET_outputevalue"), "\x1B.D6;13;-4:");
  EXPECT_EQ(NoMessages(), "");
}

// A model name that is not UTF-8, as older firmware sends it, shows its Windows-1252 characters,
// as in the Qt face.
TEST_F(Journey, ModelNameThatIsNotUtf8ShowsReadably) {
  Start();
  const DisplayTextCase model = OldFirmwareModel();
  machine_.SetState(DistinctState(model.text));
  ASSERT_TRUE(W().TypeInto("CBConnects", Port()));
  ASSERT_TRUE(W().Press("BuConnect"));
  EXPECT_TRUE(W().WaitForText("LaMName", window::FromDisplay(model.shown))) << NoMessages();
  EXPECT_EQ(NoMessages(), "");
}

// The wire trace as a Windows user turns it on: KOLT2_WIRE_TRACE names the file (here with a name
// that is not ASCII), which then holds every command and reply of the session in the lines that
// kolt2ctl --trace and the Qt window write.
TEST_F(Journey, WireTraceGoesToTheFileTheVariableNames) {
  const TempDir temp;
  const std::filesystem::path path = temp.Path() / L"kolt2-wire-\u00E4\u0142.txt";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KOLT2_WIRE_TRACE", path.c_str()));
  Start();
  ::SetEnvironmentVariableW(L"KOLT2_WIRE_TRACE", nullptr);
  Connect(DistinctState("Marten 24 QV"));
  // Each line is in the file as soon as it went over the wire, while the window still runs: the
  // reply to the mark offsets, the last of the five, included.
  EXPECT_TRUE(WaitFor(
      [&] { return ReadWireLines(ReadFile(path)).Received().size() == kConnectQueries.size() + 1; },
      kReactLimit))
      << ReadFile(path);
  window_.reset();
  const std::string text = ReadFile(path);

  const WireLines trace = ReadWireLines(text);
  EXPECT_EQ(trace.malformed, std::vector<std::string>());
  EXPECT_EQ(trace.others, std::vector<std::string>());
  const Commands sent = machine_.CommandLog();
  ASSERT_EQ(sent.size(), kConnectQueries.size() + 1);  // and the mark offsets
  EXPECT_EQ(trace.Written(), Escaped(sent));
  EXPECT_EQ(trace.Received(), Escaped(machine_.ReplyLog()));
  for (const WireLine& line : trace.lines) {
    EXPECT_NE(line.transport.find(Port()), std::string::npos) << line.transport;
    EXPECT_EQ(line.result, "");
  }
}

// A machine that is silent, or that sends garbage: Connect shows its message, the window stays
// usable, and the machine once healthy connects.
TEST_F(Journey, SilentOrGarbageMachineShowsItsMessage) {
  struct Row {
    sim::Fault fault;
    std::string message;
  };
  const Row rows[] = {
      {sim::Fault::Silent, Said(NoReplyError().Said())},
      {sim::Fault::Garbage, Said(ConversionError("").Said())},
  };
  machine_.SetState(DistinctState("Orca 60"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    window_.reset();
    Start();
    ASSERT_TRUE(W().TypeInto("CBConnects", Port()));
    cable_.SetFault(row.fault, sim::ReplyShaper::kEveryReply, 0);
    EXPECT_EQ(MessageOf("BuConnect"), row.message);
    EXPECT_EQ(TakeCommands(1), Commands({"OH;"}));
    cable_.SetFault(sim::Fault::None, 0, 0);
    ASSERT_TRUE(W().Press("BuConnect"));
    EXPECT_TRUE(W().WaitForText("LaMName", "Orca 60")) << NoMessages();
    EXPECT_EQ(TakeCommands(4), kConnectQueries);
  }
}

// The machine goes after Connect: the next action says that nothing arrived.
TEST_F(Journey, VanishedMachineShowsItsMessage) {
  Start();
  Connect(DistinctState("Orca 60"));
  TakeCommands();
  cable_.HangUp();
  const std::string shown = MessageOf("BuUpdate");
  const std::string outcome =
      Said(Message(Translatable("%s: %s"), {Translatable("The settings were not sent"), {}}));
  EXPECT_TRUE(shown.starts_with(outcome)) << shown;
  EXPECT_NE(shown.find(Port()), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(Said(Translatable("Update")) + ".")) << shown;
  EXPECT_TRUE(TakeCommands().empty());
}

// Connect to a port with nothing behind it fails; then every button says why it sends nothing,
// and nothing reaches the machine read before.
TEST_F(Journey, FailedConnectThenEveryButton) {
  Start();
  Connect(DistinctState("Marten 24 QV"));
  ASSERT_TRUE(W().WaitForText("LaDOVOV_X_Offset", "1"));
  TakeCommands();

  ASSERT_TRUE(W().TypeInto("CBConnects", "COM255"));
  const std::string noMachine = MessageOf("BuConnect");
  EXPECT_EQ(noMachine, Said(Translatable("No Machine Connected")));
  // The run in a second language reads that language back, not the English.
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr && *language != '\0') {
    EXPECT_EQ(Shown().Language(), language);
    if (Shown().Language() == "de") {
      EXPECT_EQ(noMachine, "Kein Plotter verbunden");
    }
  }
  EXPECT_EQ(MessageOf("BuUpdate"),
            Said(Translatable("Press Connect first: the settings are sent only to a cutter whose "
                              "settings and model were read on this connection.")));
  W().TurnToPage(1);
  ASSERT_TRUE(WaitFor([&] { return W().Visible("BuDOVOVUpdate"); }, kReactLimit));
  EXPECT_EQ(MessageOf("BuScale1"),
            Said(Message(Translatable("%s: %s"),
                         {Translatable("The test square was not sent"),
                          Message(Translatable("no cutter is connected at %s. Choose the cutter, "
                                               "press Connect, then press %s."),
                                  {std::string("\\\\.\\COM255"), Translatable("Scaling Test")})})));
  EXPECT_EQ(MessageOf("BuScale2"),
            Said(Translatable("Press Connect first: the calibration needs the scale factors read "
                              "from this cutter.")));
  EXPECT_EQ(MessageOf("BuDOVOVUpdate"),
            Said(Translatable("Press Connect first: the mark-offset update needs the offsets read "
                              "from this cutter.")));
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_EQ(machine_.State(), DistinctState("Marten 24 QV"));
}

}  // namespace
}  // namespace kolt2::test
