// Tuning a machine end to end: settings update, scaling test, calibration and the mark-offset
// update, from the real window's controls to what the cutter simulator receives and holds.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "tests/ui/qt_printers.h"
#include "tests/ui/sim_window.h"
#include "tuning/scaling.h"

namespace kolt2::test {
namespace {

using Commands = std::vector<std::string>;
// Expected right after the last value written by each kind of update: settings, scale factors and
// mark offsets.
const std::string kClosing = "\x1B.C1;0;:";
// What a Connect asks, in this order. The mark-offset test looks for these after its update, which
// is how it proves that the update reconnects.
const Commands kConnectQueries = {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"};

Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts the simulator in a known state, connects a fresh form to it and leaves the tests to work
// the controls by name. They then compare the commands that arrived with the state the simulator
// holds.
class TuningE2E : public WindowOnSimulator {
 protected:
  // The state has to be set before Connect, which reads it into the display. The final
  // TakeCommands discards the queries of that Connect, so a later call returns just what the test
  // itself caused.
  void ConnectTo(const sim::MachineState& state) {
    machine_.SetState(state);
    CreateForm();
    TypeConnection(QString::fromStdString(Server().SlavePath()));
    Connect();
    TakeCommands();
  }
};

// ---- settings ----

TEST_F(TuningE2E, UpdateWritesEverySettingAndTheNextConnectShowsThem) {
  sim::MachineState state = DistinctState("Orca 60");
  // Every starting value differs from the one chosen below, so no field can pass by having been
  // left alone.
  state.settings = {/*speed*/ 40, /*force*/ 100, /*offset*/ 250, /*quality*/ 1,
                    /*smooth*/ 1, /*unroll*/ 0,  /*media*/ 1};
  ConnectTo(state);

  ASSERT_TRUE(Choose(List(*form_, "CBOffset"), "0.500"));
  // Choosing an item already changes the status, before Update is pressed; 0.500 is kept in
  // thousandths, as 500.
  EXPECT_EQ(form_->Exchange().Status().BladeOffset, 500);
  ASSERT_TRUE(Choose(List(*form_, "CBWeight"), "Heavy"));
  ASSERT_TRUE(Choose(List(*form_, "CBAccel"), "Draft"));
  ASSERT_TRUE(Choose(List(*form_, "CBSmooth"), "Disable"));
  ASSERT_TRUE(Choose(List(*form_, "CBUnroll"), "Enable"));
  ASSERT_TRUE(Choose(List(*form_, "CBMedia"), "Single"));
  Bar(*form_, "SBForce")->setFocus();
  // One step for each key press: the force of 100 read on connecting plus 150 presses gives 250.
  for (int i = 0; i < 150; ++i) QTest::keyClick(Bar(*form_, "SBForce"), Qt::Key_Right);
  EXPECT_EQ(Label(*form_, "LaForce")->Caption(), "250");

  Press(Button(*form_, "BuUpdate"));
  // The lists go out as item indexes, but offset and force are converted: 500 is sent as 5, and on
  // this model a force of 250 is sent as 160.
  EXPECT_EQ(TakeCommands(8),
            Commands({"\x1B.C1;16;5:", "\x1B.C1;17;0:", "\x1B.C1;18;1:", "\x1B.C1;19;0:",
                      "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;160:", kClosing}));
  const sim::Settings held = machine_.State().settings;
  // The machine's own values, not the ones on the wire: 5 is held as offset 500, 160 as force 250,
  // and the indexes sent for "Draft" and "Single" as 3 each.
  EXPECT_EQ(held, (sim::Settings{sim::kHeavyMediaSpeed, 250, 500, 3, 0, 1, 3}));

  // Nothing is read back by Update itself; a new Connect shows what the machine now holds.
  Bar(*form_, "SBForce")->SetPosition(5);
  // The bar was just moved off 250, so finding 250 again after this Connect shows that it came
  // from the machine.
  Connect();
  EXPECT_EQ(List(*form_, "CBOffset")->Text(), "0.500");
  EXPECT_EQ(List(*form_, "CBWeight")->Text(), "Heavy");
  EXPECT_EQ(Label(*form_, "LaWeight")->Caption(), "Heavy");
  EXPECT_EQ(List(*form_, "CBAccel")->Text(), "Draft");
  EXPECT_EQ(List(*form_, "CBSmooth")->Text(), "Disable");
  EXPECT_EQ(List(*form_, "CBUnroll")->Text(), "Enable");
  EXPECT_EQ(List(*form_, "CBMedia")->Text(), "Single");
  EXPECT_EQ(Bar(*form_, "SBForce")->Position(), 250);
  EXPECT_EQ(Label(*form_, "LaForce")->Caption(), "250");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TuningE2E, UpdateOnALowForceModelWithTypedTextsAndListsThatShowNoItem) {
  sim::MachineState state = DistinctState("Marten 24");
  state.settings.quality = 4;  // matches no item of "Vecter Quality"
  state.settings.unroll = 2;   // nor of "Auto Unroll"
  ConnectTo(state);
  ASSERT_EQ(List(*form_, "CBAccel")->ItemIndex(), -1);
  Bar(*form_, "SBForce")->SetPosition(123);
  EXPECT_EQ(Label(*form_, "LaForce")->Caption(), "123");
  // Typed rather than chosen: a text that names an item, in any letter case, is that item;
  // any other text is no item.
  TypeInto(List(*form_, "CBOffset")->lineEdit(), "0.500");
  TypeInto(List(*form_, "CBWeight")->lineEdit(), "Heavyweight");
  TypeInto(List(*form_, "CBSmooth")->lineEdit(), "enable");

  Press(Button(*form_, "BuUpdate"));
  // -1 stands for a list without an item: "Heavyweight" names none, and quality 4 and unroll 2
  // matched none on connecting. "enable" matches despite its case and gives 1. On this model the
  // force goes out unconverted, 123 as 123.
  EXPECT_EQ(TakeCommands(8),
            Commands({"\x1B.C1;16;5:", "\x1B.C1;17;-1:", "\x1B.C1;18;-1:", "\x1B.C1;19;1:",
                      "\x1B.C1;20;-1:", "\x1B.C1;21;0:", "\x1B.C1;22;123:", kClosing}));
  const sim::Settings held = machine_.State().settings;
  // The fields sent as -1 are left out of the comparison.
  EXPECT_EQ(held.offset_um, 500);
  EXPECT_EQ(held.smooth, 1);
  EXPECT_EQ(held.force_grams, 123);
}

TEST_F(TuningE2E, BladeOffsetFollowsTheTextTheUserTypesOrKeepsItsValue) {
  ConnectTo(DistinctState("Orca 60"));
  ASSERT_EQ(form_->Exchange().Status().BladeOffset, 275);

  TypeInto(List(*form_, "CBOffset")->lineEdit(), "x");
  EXPECT_EQ(messages_, std::vector<QString>({"'x' is not a valid floating point value"}));
  // The failed conversion leaves the 275 read from the machine in place.
  EXPECT_EQ(form_->Exchange().Status().BladeOffset, 275);

  messages_.clear();
  TypeInto(List(*form_, "CBOffset")->lineEdit(), "0.75");
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(form_->Exchange().Status().BladeOffset, 750);
  // Typing changes only the form's status; nothing is sent without a press of Update.
  EXPECT_TRUE(TakeCommands().empty());
}

// ---- scaling test and calibration ----

TEST_F(TuningE2E, ScalingTestDrawsTheSquareTheMachineRecords) {
  struct Row {
    QString x, y;
    std::string penDown;
    std::vector<sim::Point> corners;
  };
  // Sizes are multiplied by 40: 100.0 gives 4000, and 12.345 gives 493.8, sent with its fraction.
  // The pairs after PD are relative steps, so the last two undo the first two sides and close the
  // figure.
  const Row rows[] = {
      {"100.0",
       "50",
       "PD0,0,4000,0,0,2000,-4000,0,0,-2000;",
       {{0, 0}, {4000, 0}, {4000, 2000}, {0, 2000}, {0, 0}}},
      {"12.345",
       "100",
       "PD0,0,493.8,0,0,4000,-493.8,0,0,-4000;",
       {{0, 0}, {493.8, 0}, {493.8, 4000}, {0, 4000}, {0, 0}}},
      // Drawn toward -X; the return leg carries the negated size, never "--".
      {"-10",
       "100.0",
       "PD0,0,-400,0,0,4000,400,0,0,-4000;",
       {{0, 0}, {-400, 0}, {-400, 4000}, {0, 4000}, {0, 0}}},
  };
  ConnectTo(DistinctState("Orca 60"));
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.penDown);
    TypeInto(Edit(*form_, "EdTestDraw_X"), row.x);
    TypeInto(Edit(*form_, "EdTestDraw_Y"), row.y);
    Press(Button(*form_, "BuScale1"));

    // The pen moves are read only after all six commands have arrived; read sooner, the drawing
    // could be incomplete.
    WaitForCommands(6);
    const std::vector<sim::PenMove> moves = machine_.PenMoves();
    EXPECT_EQ(TakeCommands(), Commands({"VS30;", "SP1;", "PR;", "PU0,0;", row.penDown, "PU;"}));
    ASSERT_FALSE(moves.empty());
    // Corners are measured from where the first move began, so a row does not depend on where the
    // pen stands.
    const sim::Point start = moves.front().from;
    std::vector<sim::Point> corners;
    for (const sim::PenMove& move : moves) {
      // Moves with the pen up are skipped, so PU0,0 adds no corner and the five pairs of PD give
      // the five points expected.
      if (move.pen_down) corners.push_back({move.to.x - start.x, move.to.y - start.y});
    }
    EXPECT_EQ(corners, row.corners);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TuningE2E, CalibrateWritesNewScaleFactorsTheNextConnectShows) {
  sim::MachineState state = DistinctState("Orca 60");
  state.x_scale = 10000;
  state.y_scale = 10000;
  ConnectTo(state);
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  // The drawn sizes keep the values the form opens with. The new factor is the old one times
  // measured over drawn: 10000 * 101 / 100 = 10100, and with 97 it is 9700.
  TypeInto(Edit(*form_, "EdMeasure_x"), "101.0");
  TypeInto(Edit(*form_, "EdMeasure_y"), "97");

  Press(Button(*form_, "BuScale2"));
  // X is written first, marked 1, then Y, marked 0.
  EXPECT_EQ(TakeCommands(6), Commands({"\x1B.C6;1;10100:", "\x1B.C6;0;9700:", kClosing,
                                       "\x1B.C6;2;:", "PD;", "PU;"}));
  EXPECT_EQ(machine_.State().x_scale, 10100);
  EXPECT_EQ(machine_.State().y_scale, 9700);

  Connect();
  EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10100");
  EXPECT_EQ(Label(*form_, "LaYScale")->Caption(), "9700");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TuningE2E, CalibrateRefusesSizesItCannotUseAndWritesNothing) {
  struct Row {
    QString testX, testY, measuredX, measuredY;
    QString message;
    double xScale = 10000;
  };
  const QString band = QString::fromUtf8(kCalibrationBandMessage.data(),
                                         static_cast<qsizetype>(kCalibrationBandMessage.size()));
  // The band applies to drawn over measured: 100 / 105.27 is just under 0.95 and 100 / 95.23 just
  // over 1.05. A measured 0 divides by zero, and 0 / 0 is the invalid operation. "1OO" is spelt
  // with letters. In the last row the ratio is 1, so the old factor of 3e9 itself is what exceeds
  // the range.
  const Row rows[] = {
      {"100.0", "100.0", "105.27", "100.0", band},
      {"100.0", "100.0", "100.0", "95.23", band},
      {"95.0", "100.0", "100.0", "100.0", band},  // exactly 0.95
      {"100.0", "100.0", "0", "100.0", "Floating point division by zero"},
      {"0", "100.0", "0", "100.0", "Invalid floating point operation"},
      {"100.0", "100.0", "1OO", "100.0", "'1OO' is not a valid floating point value"},
      {"100.0", "100.0", "100.0", "100.0",
       "The new X scale factor (3000000000) is outside the range the machine accepts "
       "(-2147483648 to 2147483647). Nothing was sent; please check the values entered.",
       3e9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.toStdString());
    sim::MachineState state = DistinctState("Orca 60");
    state.x_scale = row.xScale;
    ConnectTo(state);
    Pages(*form_, "TSSetting")->SetActivePageIndex(1);
    TypeInto(Edit(*form_, "EdTestDraw_X"), row.testX);
    TypeInto(Edit(*form_, "EdTestDraw_Y"), row.testY);
    TypeInto(Edit(*form_, "EdMeasure_x"), row.measuredX);
    TypeInto(Edit(*form_, "EdMeasure_y"), row.measuredY);

    Press(Button(*form_, "BuScale2"));
    EXPECT_EQ(messages_, std::vector<QString>({row.message}));
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(machine_.State().x_scale, row.xScale);
    EXPECT_EQ(machine_.State().y_scale, state.y_scale);
    // The rows share this list, and each expects exactly one message of its own.
    messages_.clear();
  }
}

// ---- registration-mark offsets ----

TEST_F(TuningE2E, MarkOffsetUpdateWritesTheOffsetsAndShowsThemReadBack) {
  sim::MachineState state = DistinctState("Marten 24 QV");
  state.mark_x = 12;
  state.mark_y = 0;
  ConnectTo(state);
  // Labels show machine units divided by 40: 12 / 40 = 0.3.
  ASSERT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "0.3");
  ASSERT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "0");
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  // Qt counts a widget on a hidden page as not visible, so the page has to be turned first.
  ASSERT_TRUE(Button(*form_, "BuDOVOVUpdate")->isVisible());

  QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  // One click on the spinner is one machine unit, 1 / 40 = 0.025.
  EXPECT_EQ(Edit(*form_, "EdDOVOV_X_Offset")->text(), "0.025");
  TypeInto(Edit(*form_, "EdDOVOV_Y_Offset"), "-0.1");

  // What one press should send, show and leave in the machine. X goes from 12 to 13 and then 14,
  // one unit a press; Y goes from 0 to -4 and then -8, as -0.1 is four units.
  struct Round {
    std::string command;
    QString x, y;
    double unitsX, unitsY;
  };
  // The adjustments stay in the edits, so a second press adds them once more to what the
  // labels then show.
  for (const Round& round : {Round{"\x1B.D6;13;-4:", "0.325", "-0.1", 13, -4},
                             Round{"\x1B.D6;14;-8:", "0.35", "-0.2", 14, -8}}) {
    SCOPED_TRACE(round.x.toStdString());
    Press(Button(*form_, "BuDOVOVUpdate"));
    EXPECT_EQ(Label(*form_, "KRSOFFSET_outputevalue")->Caption(),
              QString::fromStdString(round.command));
    // Seven commands: the offsets, the closing, the four queries of the reconnect and the query
    // for the mark offsets, from which the labels are filled again.
    EXPECT_EQ(TakeCommands(7),
              Concat(Concat({round.command, kClosing}, kConnectQueries), {"\x1B.R5:"}));
    EXPECT_EQ(machine_.State().mark_x, round.unitsX);
    EXPECT_EQ(machine_.State().mark_y, round.unitsY);
    EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), round.x);
    EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), round.y);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TuningE2E, MarkOffsetUpdateWithATextThatIsNoNumberWritesNothing) {
  sim::MachineState state = DistinctState("Marten 24 QV");
  ConnectTo(state);
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  // The comma is not taken as a decimal point. The bad Y text stops the whole update, X included.
  TypeInto(Edit(*form_, "EdDOVOV_Y_Offset"), "0,1");

  Press(Button(*form_, "BuDOVOVUpdate"));
  EXPECT_EQ(messages_, std::vector<QString>({"'0,1' is not a valid floating point value"}));
  EXPECT_TRUE(TakeCommands().empty());  // no command, no reconnect
  // Still the offsets read on connecting.
  EXPECT_EQ(form_->Exchange().Status().MarkXOffset, 40);
  EXPECT_EQ(form_->Exchange().Status().MarkYOffset, -12);
  EXPECT_EQ(Label(*form_, "KRSOFFSET_outputevalue")->Caption(), "");
}

}  // namespace
}  // namespace kolt2::test
