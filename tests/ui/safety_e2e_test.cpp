// Safe at the edges, end to end: the real window against the cutter simulator writes no scale
// factor or mark offset that it did not read from the machine on the current connection, and
// says so, within a second, when a write went nowhere.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "exchange/commands.h"
#include "tests/ui/qt_printers.h"
#include "tests/ui/sim_window.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

const QString kCalibrationNeedsFactors =
    "Press Connect first: the calibration needs the scale factors read from this cutter.";
const QString kMarkUpdateNeedsOffsets =
    "Press Connect first: the mark-offset update needs the offsets read from this cutter.";
const QString kUpdateNeedsReading =
    "Press Connect first: the settings are sent only to a cutter whose settings and model were "
    "read on this connection.";
constexpr qint64 kMessageWithinMs = 1000;

class SafetyE2E : public WindowOnSimulator {
 protected:
  // The window's own display ticks: several tests need the offsets on display, and a loaded
  // machine may answer later than a shortened tick.
  void CreateForm() { WindowOnSimulator::CreateForm(Dependencies()); }

  // Clicks as soon as the button is enabled and returns the messages that click showed.
  std::vector<QString> Click(QPushButton* button) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 3000))
        << button->objectName().toStdString();
    messages_.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    WaitForDisplay();
    return messages_;
  }

  // Connects to the machine behind the typed path and expects the Connect to fail with message.
  void FailedConnectTo(const std::string& path, const QString& message) {
    TypeConnection(QString::fromStdString(path));
    const std::vector<QString> shown = Click(Button(*form_, "BuConnect"));
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().startsWith(message)) << shown.front().toStdString();
  }
};

// The machine answers the first query of Connect with junk: nothing is read, and a Calibrate
// that follows writes nothing, rather than scale factors of 0.
TEST_F(SafetyE2E, JunkFirstReplyThenCalibrateWritesNothing) {
  machine_.SetState(DistinctState("Orca 60"));
  Server().SetFault(sim::Fault::Garbage, 1);
  CreateForm();
  FailedConnectTo(Server().SlavePath(), "'' is not a valid floating point value");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>({"OH;"}));

  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  TypeInto(Edit(*form_, "EdMeasure_x"), "101");
  EXPECT_EQ(Click(Button(*form_, "BuScale2")), std::vector<QString>({kCalibrationNeedsFactors}));
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_EQ(machine_.State().x_scale, 10012.5);
  EXPECT_EQ(machine_.State().y_scale, 9987);
}

// A first machine was read; a Connect to a second one fails. What was read from the first is
// forgotten: neither its settings, nor its scale factors, nor its mark offsets reach anything.
TEST_F(SafetyE2E, AFailedConnectForgetsTheMachineReadBefore) {
  struct Row {
    const char* name;
    std::optional<sim::Fault> secondMachine;  // nothing: no machine at the path typed
    QString message;                          // how the second Connect fails
    std::vector<std::string> secondHeard;
  };
  const Row rows[] = {
      {"junk", sim::Fault::Garbage, "'' is not a valid floating point value", {"OH;"}},
      {"silent", sim::Fault::Silent, "The cutter did not answer.", {"OH;"}},
      {"nothing there", std::nullopt, "No Machine Connected", {}},
  };
  machine_.SetState(DistinctState("Marten 24 QV"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CreateForm();
    TypeConnection(QString::fromStdString(Server().SlavePath()));
    Connect();
    ASSERT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
    TakeCommands();

    sim::Machine second(DistinctState("Orca 60"));
    std::unique_ptr<sim::PtyServer> secondServer;
    std::string path = root_.Path() + "/ttyNOTHING";
    if (row.secondMachine) {
      secondServer = std::make_unique<sim::PtyServer>(second);
      secondServer->SetFault(*row.secondMachine);
      path = secondServer->SlavePath();
    }
    FailedConnectTo(path, row.message);

    // The lists still show the first machine's settings, and the force would be coded by its
    // model's rule.
    Pages(*form_, "TSSetting")->SetActivePageIndex(0);
    EXPECT_EQ(Click(Button(*form_, "BuUpdate")), std::vector<QString>({kUpdateNeedsReading}));
    Pages(*form_, "TSSetting")->SetActivePageIndex(1);
    ASSERT_TRUE(Button(*form_, "BuDOVOVUpdate")->isVisible());
    TypeInto(Edit(*form_, "EdMeasure_x"), "101");
    TypeInto(Edit(*form_, "EdDOVOV_X_Offset"), "0.025");
    EXPECT_EQ(Click(Button(*form_, "BuScale2")), std::vector<QString>({kCalibrationNeedsFactors}));
    EXPECT_EQ(Click(Button(*form_, "BuDOVOVUpdate")),
              std::vector<QString>({kMarkUpdateNeedsOffsets}));

    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(second.CommandLog(), row.secondHeard);
    EXPECT_EQ(machine_.State(), DistinctState("Marten 24 QV"));
    EXPECT_EQ(second.State(), DistinctState("Orca 60"));
    form_.reset();  // closes the port before the second simulator goes
  }
}

TEST_F(SafetyE2E, ScaleFactorsReadAsZeroOrNegativeAreNotCalibratedFrom) {
  struct Row {
    double x, y;
    QString factors;
  };
  for (const Row& row : {Row{0, 9987, "0 and 9987"}, Row{10000, -10000, "10000 and -10000"}}) {
    SCOPED_TRACE(row.factors.toStdString());
    sim::MachineState state = DistinctState("Orca 60");
    state.x_scale = row.x;
    state.y_scale = row.y;
    machine_.SetState(state);
    CreateForm();
    TypeConnection(QString::fromStdString(Server().SlavePath()));
    Connect();
    TakeCommands();

    Pages(*form_, "TSSetting")->SetActivePageIndex(1);
    EXPECT_EQ(Click(Button(*form_, "BuScale2")),
              std::vector<QString>({"Nothing was sent: this cutter reports the scale factors " +
                                    row.factors +
                                    ", and the calibration needs both above 0. Set them on the "
                                    "cutter itself, then press Connect again."}));
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(machine_.State(), state);
  }
}

// The offsets come in after the step that shows them, and the user presses before the next tick
// has shown them: the labels still show what was there before, and the update does not add to
// those.
TEST_F(SafetyE2E, MarkOffsetsShownBeforeTheirReplyCameAreNotWrittenFrom) {
  sim::PtyServerOptions options;
  options.timings.split_pause = 400ms;  // far beyond Timer2's tick
  sim::PtyServer slow(machine_, options);
  slow.SetFault(sim::Fault::Split, 1, 4);  // the fifth reply: the mark offsets
  machine_.SetState(DistinctState("Marten 24 QV"));
  CreateForm();
  TypeConnection(QString::fromStdString(slow.SlavePath()));
  // Timer2 ticks until the reply has come; held after its first tick, the press below comes
  // between the reply and the tick that would show it. Connected after the window's own handler.
  QObject::connect(Timer(*form_, "Timer2"), &ui::Timer::Tick,
                   [&] { Timer(*form_, "Timer2")->Stop(); });
  Press(Button(*form_, "BuConnect"));  // on the window's own timing, which the late reply misses
  ASSERT_TRUE(messages_.empty()) << messages_.front().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form_->Exchange().ReadOnConnection(MarkOffsetQuery); }, 3000));
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "0");  // the value held before the reply
  TakeCommands();

  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  TypeInto(Edit(*form_, "EdDOVOV_X_Offset"), "0.025");
  EXPECT_EQ(Click(Button(*form_, "BuDOVOVUpdate")),
            std::vector<QString>({"Press Connect again and wait until the offsets are shown: "
                                  "the offsets on display are not the ones read from this "
                                  "cutter."}));
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_EQ(machine_.State().mark_x, 40);
  form_.reset();
}

// The identity reply is junk: it parses, but names no model, so the force code of an Update
// could only be reckoned by a guessed model's rule. The Connect says so, and Update sends nothing.
TEST_F(SafetyE2E, AnIdentityThatNamesNoModelIsReportedAndUpdateWritesNothing) {
  const sim::MachineState state = DistinctState("Marten 24");  // low-force: grams as the code
  machine_.SetState(state);
  Server().SetFault(sim::Fault::Garbage, 1, 3);  // the fourth reply: the identity
  CreateForm();
  TypeConnection(QString::fromStdString(Server().SlavePath()));
  EXPECT_EQ(Click(Button(*form_, "BuConnect")),
            std::vector<QString>({"The cutter's identity reply named no model, so its settings "
                                  "cannot be sent. Check that the connection leads to a cutter, "
                                  "then press Connect again."}));
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "");
  TakeCommands();

  EXPECT_EQ(Click(Button(*form_, "BuUpdate")), std::vector<QString>({kUpdateNeedsReading}));
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_EQ(machine_.State(), state);
}

TEST_F(SafetyE2E, ScalingTestAndCalibrateBeforeAnyConnectWriteNothingAndSaySo) {
  CreateForm();
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  EXPECT_EQ(Click(Button(*form_, "BuScale1")),
            std::vector<QString>({"The test square was not sent: no cutter is connected. Choose "
                                  "the cutter, press Connect, then press Scaling Test."}));
  EXPECT_EQ(Click(Button(*form_, "BuScale2")), std::vector<QString>({kCalibrationNeedsFactors}));
  EXPECT_TRUE(TakeCommands().empty());
}

// ---- the machine vanishes after Connect ----

enum class Link { Serial, DirectUsb, Vendor };

void PrintTo(Link link, std::ostream* out) {
  *out << (link == Link::Serial ? "Serial" : link == Link::DirectUsb ? "DirectUsb" : "Vendor");
}

struct Action {
  const char* button;
  QString subject;  // what the message says was not sent
};

class VanishedMachine : public SafetyE2E, public ::testing::WithParamInterface<Link> {};

TEST_P(VanishedMachine, EachActionSaysWithinASecondThatNothingArrived) {
  const Action actions[] = {
      {"BuUpdate", "The settings were"},
      {"BuScale1", "The test square was"},
      {"BuScale2", "The new scale factors were"},
      {"BuDOVOVUpdate", "The new mark offsets were"},
  };
  const Link link = GetParam();
  machine_.SetState(DistinctState("Marten 24 QV"));
  if (link == Link::DirectUsb) root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  CreateForm();

  for (const Action& action : actions) {
    SCOPED_TRACE(action.button);
    // A fresh machine line each time: a hung-up pty stays dead.
    std::unique_ptr<sim::PtyServer> server;
    QString name = "ORV USB0";
    switch (link) {
      case Link::Serial:
        server = std::make_unique<sim::PtyServer>(machine_);
        TypeConnection(QString::fromStdString(server->SlavePath()));
        name = QString::fromStdString(server->SlavePath());
        break;
      case Link::DirectUsb: {
        server = std::make_unique<sim::PtyServer>(machine_);
        std::filesystem::remove(root_.Path() + "/dev/usb/lp0");
        root_.LinkNode("/dev/usb/lp0", server->SlavePath());
        ASSERT_TRUE(ChooseConnection("Marten 24 QV"));
        break;
      }
      case Link::Vendor:
        vendorUsb_.PlugIn(0, machine_);
        ASSERT_TRUE(ChooseConnection("ORV USB0"));
        break;
    }
    Connect();
    if (link == Link::DirectUsb) name = QString::fromStdString(form_->Exchange().Attached().Name());
    Pages(*form_, "TSSetting")->SetActivePageIndex(1);
    ASSERT_TRUE(Button(*form_, "BuDOVOVUpdate")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return form_->Exchange().ReadOnConnection(MarkOffsetQuery) &&
                 Label(*form_, "LaDOVOV_X_Offset")->Caption() == "1";
        },
        3000))
        << "the offsets read are on display before the machine goes";
    TakeCommands();

    if (server) {
      server->HangUp();
    } else {
      vendorUsb_.Unplug(0);
    }
    QTest::qWait(50);  // the user's hand moves to the button

    auto* button = form_->findChild<QPushButton*>(action.button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 3000));
    messages_.clear();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    static_cast<void>(QTest::qWaitFor([&] { return !messages_.empty(); }, kMessageWithinMs));
    EXPECT_LT(clock.elapsed(), kMessageWithinMs);
    RecordProperty(std::string(action.button) + "_ms", static_cast<int>(clock.elapsed()));
    QTest::qWait(100);  // no second message follows

    QString what;
    switch (link) {
      case Link::Serial:
        what = "the cutter at " + name + " is no longer connected. Connect again";
        break;
      case Link::DirectUsb:
        // usblp reports an unplugged device as gone; a pty whose other end closed says EIO.
        what = "the cutter at " + name +
               " reported an input/output error. Check the cable, connect again";
        break;
      case Link::Vendor:
        what = "writing to the cutter at ORV USB0 failed. Check the cable, connect again";
        break;
    }
    EXPECT_EQ(messages_, std::vector<QString>({action.subject + " not sent: " + what +
                                               ", then press " + button->text() + "."}));
    EXPECT_TRUE(TakeCommands().empty());  // and no Connect after the mark offsets
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, VanishedMachine,
                         ::testing::Values(Link::Serial, Link::DirectUsb, Link::Vendor),
                         [](const ::testing::TestParamInfo<Link>& param) {
                           std::ostringstream name;
                           PrintTo(param.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace kolt2::test
