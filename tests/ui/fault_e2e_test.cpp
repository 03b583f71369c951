// A machine that misbehaves, end to end: the real window on the offscreen platform presses
// Connect against a simulated cutter with each of its faults, with the exchange's own timing. The
// window must come back with a clear message within 3 s (or, where the fault does no harm, with
// the right values), stay usable, and connect to a healthy machine next.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <optional>
#include <ostream>

#include "exchange/exchange.h"
#include "tests/ui/qt_printers.h"
#include "tests/ui/sim_window.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kMessageWithinMs = 3000;

QString NoReply() {
  return QString::fromUtf8(NoReplyError().what());
}
QString Overlong() {
  return QString::fromUtf8(OverlongReplyError().what());
}

class FaultE2E : public WindowOnSimulator {
 protected:
  // The window as the user runs it: the exchange's own poll, pauses and reply time-out.
  ui::MainFormDependencies RealTiming() {
    ui::MainFormDependencies deps = Dependencies();
    deps.exchangeTiming = ExchangeTiming{};
    deps.connectPause = 200ms;
    deps.timer1Interval = 100ms;
    deps.timer2Interval = 100ms;
    return deps;
  }

  // Presses Connect and waits, up to the limit counted from the press, until the Connect is over:
  // a message is shown, or the display (and the mark offsets when asked for) is done. Returns
  // the time it took.
  qint64 ConnectAndSettle() {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Button(*form_, "BuConnect"), Qt::LeftButton);
    // Not settling in time shows in the time returned.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          return !messages_.empty() ||
                 (!Timer(*form_, "Timer1")->Enabled() && !Timer(*form_, "Timer2")->Enabled());
        },
        static_cast<int>(std::max<qint64>(0, kMessageWithinMs - clock.elapsed()))));
    // A failure found by the display step comes with its tick; give it the chance to show.
    static_cast<void>(QTest::qWaitFor([&] { return !messages_.empty(); }, 300));
    return clock.elapsed();
  }
};

struct FaultRow {
  const char* name;  // the test's name suffix
  sim::Fault fault;
  std::string model;               // the faulty machine's model name
  std::optional<QString> message;  // the message shown; nothing: the Connect succeeds
  std::vector<std::string> heard;  // the queries the faulty machine received
};

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.name;
}

const std::vector<std::string> kAllQueries = {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"};
const std::string kRichModel = "<b>Orca</b> <font color=\"red\">60</font>&amp;<br>";

const FaultRow kFaults[] = {
    // No reply: the first query is given up after the reply time-out; nothing more is sent.
    {"Silent", sim::Fault::Silent, "Orca 60", NoReply(), {"OH;"}},
    // A line that is no hard-clip reply: its first field is not read, and the X extent that
    // should be its third field is an empty text. Reported as the window goes on to the next
    // query, which it then does not send.
    {"Garbage", sim::Fault::Garbage, "Orca 60", "'' is not a valid floating point value", {"OH;"}},
    // Half a reply, then the line goes dead: the rest never comes.
    {"HangUpMidReply", sim::Fault::HangUp, "Orca 60", NoReply(), {"OH;"}},
    // 1 MiB without a line end before each reply: more than the reader holds for one line.
    {"Flood1MiB", sim::Fault::Flood, "Orca 60", Overlong(), {"OH;"}},
    // Every reply padded to 1500 characters.
    {"OverlongLine", sim::Fault::LongLine, "Orca 60", Overlong(), {"OH;"}},
    // Harmless: what follows a zero byte is not part of the reply.
    {"ZeroByte", sim::Fault::ZeroByte, "Orca 60", std::nullopt, kAllQueries},
    // Harmless: one byte every 3 ms, or a line in two parts 60 ms apart.
    {"SlowDrip", sim::Fault::Drip, "Orca 60", std::nullopt, kAllQueries},
    {"Split", sim::Fault::Split, "Orca 60", std::nullopt, kAllQueries},
    // Harmless: markup in the identity is text like any other.
    {"RichTextModelName", sim::Fault::None, kRichModel, std::nullopt, kAllQueries},
};

class FaultE2EEach : public FaultE2E, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FaultE2EEach, ClearMessageOrRightValuesThenAHealthyConnectWorks) {
  const FaultRow& row = GetParam();
  // The healthy machine the user connects to afterwards, on a pty of its own (a hung-up line
  // stays dead).
  machine_.SetState(DistinctState("Marten 24"));

  sim::MachineState state = DistinctState(row.model);
  state.identity.version = "<i>V3</i>";
  sim::Machine faulty(state);
  sim::PtyServer server(faulty);
  server.SetFault(row.fault);
  CreateForm(RealTiming());
  TypeConnection(QString::fromStdString(server.SlavePath()));

  EXPECT_LT(ConnectAndSettle(), kMessageWithinMs);
  if (row.message) {
    EXPECT_EQ(messages_, std::vector<QString>({*row.message}));
  } else {
    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
    EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
    EXPECT_EQ(Label(*form_, "LaWidth")->Caption(), "1697.25");
    EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10012.5");
    EXPECT_EQ(List(*form_, "CBOffset")->Text(), "0.275");
    EXPECT_EQ(Label(*form_, "LaTime")->Caption(), "08:15:42");
    // Shown as sent, tags and entities included: a label that read it as rich text would show
    // less and be narrower than the literal text.
    for (const auto& [label, text] :
         {std::pair{Label(*form_, "LaMName"), QString::fromStdString(row.model)},
          std::pair{Label(*form_, "LaVer"), QStringLiteral("<i>V3</i>")}}) {
      EXPECT_EQ(label->Caption(), text);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text));
    }
  }
  EXPECT_EQ(faulty.CommandLog(), row.heard);

  // The window is still the user's: the buttons come back, and a healthy machine connects.
  messages_.clear();
  TypeConnection(QString::fromStdString(Server().SlavePath()));
  TakeCommands();
  Connect();
  EXPECT_EQ(TakeCommands(), kAllQueries);
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Marten 24");
  EXPECT_EQ(Label(*form_, "LaVer")->Caption(), "V3.01");
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
  form_.reset();  // closes the port before its simulator goes
}

// The machine answers the first three queries and then goes quiet: no query follows the
// identity on a model without mark offsets, yet the user is told, and the display shows what came.
TEST_F(FaultE2E, MachineSilentAtTheLastQueryIsReported) {
  machine_.SetState(DistinctState("Marten 24"));
  Server().SetFault(sim::Fault::Silent, 1, 3);
  CreateForm(RealTiming());
  TypeConnection(QString::fromStdString(Server().SlavePath()));

  QElapsedTimer clock;
  clock.start();
  ConnectAndSettle();
  // The identity query goes out a moment after the press and is given up 2 s after it (and a
  // grace), however late the reader is.
  constexpr qint64 kWithinMs = 3500;
  static_cast<void>(QTest::qWaitFor([&] { return !messages_.empty(); },
                                    static_cast<int>(kWithinMs - clock.elapsed())));
  EXPECT_LT(clock.elapsed(), kWithinMs);
  EXPECT_EQ(messages_, std::vector<QString>({NoReply()}));
  EXPECT_EQ(TakeCommands(), kAllQueries);
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
  EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10012.5");
}

// A slow line delivers the identity after the display's first tick, and the mark offsets after
// Timer2's: the window keeps ticking until each has come, so it is adapted to the model and shows
// the offsets, instead of staying blank without a word (a loaded machine did this to the soak).
TEST_F(FaultE2E, RepliesThatComeAfterTheirTickAreStillShown) {
  sim::Machine slow(DistinctState("Marten 24 QV"));
  sim::PtyServerOptions options;
  // Well past the Connect's closing pause and a tick, well within the reply time-out.
  options.timings.split_pause = 700ms;
  sim::PtyServer server(slow, options);
  server.SetFault(sim::Fault::Split, 2, 3);  // the identity and the mark-offset replies
  CreateForm(RealTiming());
  TypeConnection(QString::fromStdString(server.SlavePath()));

  ConnectAndSettle();
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Marten 24 QV");
  EXPECT_EQ(Bar(*form_, "SBForce")->Max(), 250);
  EXPECT_FALSE(Button(*form_, "BuDOVOVUpdate")->isHidden());
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
  EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.3");
  EXPECT_EQ(slow.CommandLog(),
            (std::vector<std::string>{"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:", "\x1B.R5:"}));
  form_.reset();  // closes the port before its simulator goes
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultE2EEach, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultRow>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kolt2::test
