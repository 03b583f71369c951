// Choosing a machine and connecting to it, end to end: the real window on the offscreen platform
// and the cutter simulator as the machine, over each of the three transports.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "exchange/exchange.h"
#include "exchange/wire_trace.h"
#include "serial/comm.h"
#include "tests/serial/refused_access.h"
#include "tests/ui/qt_printers.h"
#include "tests/ui/sim_window.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

const std::string kMarkOffsetQuery = "\x1B.R5:";

bool Contains(const std::vector<std::string>& commands, const std::string& command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

class ConnectE2E : public WindowOnSimulator {
 protected:
  QString SerialPath() { return QString::fromStdString(Server().SlavePath()); }
};

// ---- choosing a connection ----

TEST_F(ConnectE2E, TypedOrListedSimulatorPathIsASerialChoice) {
  const std::filesystem::path link = std::filesystem::path(root_.Path()) / "demo-cutter";
  Server().PublishLink(link);
  ui::MainFormDependencies deps = Dependencies();
  deps.extraSerialPaths = {link.string()};
  // A USB printer node stands first in the list, so that a stale selection would count.
  root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root_.LinkNode("/dev/usb/lp0", Server().SlavePath());
  CreateForm(std::move(deps));
  ASSERT_EQ(form_->GetConnectionKind(), ConnectionKind::DirectUsb);
  ASSERT_FALSE(Button(*form_, "BuConnect")->isEnabled());

  // Listed: after the direct USB device, among the serial ports.
  ASSERT_TRUE(ChooseConnection(QString::fromStdString(link.string())))
      << ConnectionItems().join(" | ").toStdString();
  EXPECT_EQ(ConnectionItems(),
            QStringList({"Marten 24 QV", QString::fromStdString(link.string())}));
  EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::SerialPort);
  EXPECT_TRUE(Button(*form_, "BuConnect")->isEnabled());

  // Typed text never stands for an entry here, even when it spells one: the direct USB entry
  // goes by its position, which typing does not choose.
  for (const QString& typed : {QStringLiteral("Marten 24 QV"), QStringLiteral("marten 24 qv")}) {
    TypeConnection(typed);
    EXPECT_EQ(List(*form_, "CBConnects")->ItemIndex(), -1);
    EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::SerialPort);
  }

  // The direct USB entry, then typed over: what was typed decides, not the entry chosen before.
  ASSERT_TRUE(ChooseConnection("Marten 24 QV"));
  EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::DirectUsb);
  TypeConnection(SerialPath());
  EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::SerialPort);

  machine_.SetState(DistinctState("Orca 60"));
  Connect();
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Orca 60");
  EXPECT_TRUE(form_->Comm1().Enabled());
  EXPECT_EQ(form_->Comm1().DeviceName(), Server().SlavePath());
  EXPECT_TRUE(messages_.empty());
}

// ---- the display ----

TEST_F(ConnectE2E, ConnectFillsEveryLabelListAndTheScrollBar) {
  CreateForm();
  machine_.SetState(DistinctState("Orca 60"));
  TypeConnection(SerialPath());
  Connect();

  EXPECT_EQ(TakeCommands(), std::vector<std::string>({"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"}));
  const std::pair<ui::AutoLabel*, QString> labels[] = {
      {Label(*form_, "LaLength"), "308.625"},  {Label(*form_, "LaWidth"), "1697.25"},
      {Label(*form_, "LaSpeed"), "20"},        {Label(*form_, "LaForce"), "150"},
      {Label(*form_, "LaOffset"), "275"},      {Label(*form_, "LaAccel"), "3"},
      {Label(*form_, "LaSmooth"), "0"},        {Label(*form_, "LaUnroll"), "1"},
      {Label(*form_, "LaMedia"), "3"},         {Label(*form_, "LaXScale"), "10012.5"},
      {Label(*form_, "LaYScale"), "9987"},     {Label(*form_, "LaCName"), "KOLTC"},
      {Label(*form_, "LaMName"), "Orca 60"},   {Label(*form_, "LaVer"), "V3.01"},
      {Label(*form_, "LaDate"), "2023/11/02"}, {Label(*form_, "LaTime"), "08:15:42"},
      {Label(*form_, "LaWeight"), "Heavy"},
  };
  for (const auto& [label, text] : labels) {
    EXPECT_EQ(label->Caption(), text) << label->objectName().toStdString();
  }
  const std::pair<ui::DropDownList*, QString> lists[] = {
      {List(*form_, "CBWeight"), "Heavy"},   {List(*form_, "CBAccel"), "Draft"},
      {List(*form_, "CBMedia"), "Single"},   {List(*form_, "CBUnroll"), "Enable"},
      {List(*form_, "CBSmooth"), "Disable"}, {List(*form_, "CBOffset"), "0.275"},
  };
  for (const auto& [list, text] : lists) {
    EXPECT_EQ(list->Text(), text) << list->objectName().toStdString();
  }
  EXPECT_EQ(Bar(*form_, "SBForce")->Position(), 150);
  EXPECT_EQ(Bar(*form_, "SBForce")->Max(), 400);
  EXPECT_TRUE(List(*form_, "CBMedia")->isEnabled());
  EXPECT_TRUE(Button(*form_, "BuUpdate")->isEnabled());
  EXPECT_TRUE(Button(*form_, "BuDOVOVUpdate")->isEnabled());
  EXPECT_TRUE(Button(*form_, "BuDOVOVUpdate")->isHidden());
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "0.000");
}

TEST_F(ConnectE2E, ModelDecidesForceRangeMediaListAndMarkOffsets) {
  struct Row {
    std::string model;
    std::string before;  // model connected first, "" for none
    int forceMaximum;
    bool markQuery;  // also: media list disabled, offsets shown
    bool markShown;  // the button's visibility afterwards
    bool lowForce;
  };
  const Row rows[] = {
      {"Marten 24 QV", "", 250, true, true, true},
      {"Marten 24", "Marten 24 QV", 250, false, false, true},
      {"Tovel 30 QV", "", 250, true, true, true},
      {"Tovel 30", "Tovel 30 QV", 250, false, false, true},
      // "QV" alone makes no low-force model; the button keeps its visibility.
      {"Orca QV 60", "", 400, false, false, false},
      {"Orca QV 60", "Marten 24 QV", 400, false, true, false},
      // Letter case counts.
      {"marten 24 qv", "", 400, false, false, false},
      {"MARTEN 24 QV", "Marten 24 QV", 400, false, true, false},
      {"tovel QV", "", 400, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model + " after '" + row.before + "'");
    CreateForm();
    TypeConnection(SerialPath());
    if (!row.before.empty()) {
      machine_.SetState(DistinctState(row.before));
      Connect();
    }
    sim::MachineState state = DistinctState(row.model);
    state.settings.force_grams = 300;
    state.mark_x = 7;
    machine_.SetState(state);
    TakeCommands();
    Label(*form_, "LaDOVOV_X_Offset")->SetCaption("0.000");
    Label(*form_, "LaDOVOV_Y_Offset")->SetCaption("0.000");

    Connect();
    const std::vector<std::string> commands = TakeCommands();
    EXPECT_EQ(Label(*form_, "LaMName")->Caption(), QString::fromStdString(row.model));
    EXPECT_EQ(Bar(*form_, "SBForce")->Max(), row.forceMaximum);
    EXPECT_EQ(Bar(*form_, "SBForce")->Position(), row.lowForce ? 250 : 300);
    EXPECT_EQ(List(*form_, "CBMedia")->isEnabled(), !row.lowForce);
    EXPECT_TRUE(Button(*form_, "BuUpdate")->isEnabled());
    EXPECT_TRUE(Button(*form_, "BuDOVOVUpdate")->isEnabled());
    EXPECT_EQ(!Button(*form_, "BuDOVOVUpdate")->isHidden(), row.markShown);
    EXPECT_EQ(Contains(commands, kMarkOffsetQuery), row.markQuery);
    EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), row.markQuery ? "0.175" : "0.000");
    EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), row.markQuery ? "-0.3" : "0.000");
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(ConnectE2E, MarkOffsetsFollowTheDisplayByTimer2sInterval) {
  CreateForm();
  machine_.SetState(DistinctState("Marten 24 QV"));
  TypeConnection(SerialPath());

  QElapsedTimer clock;
  qint64 displayed = -1;
  qint64 offsetsShown = -1;
  QString offsetAtDisplay;
  // Connected after the window's own handlers, so these run once each tick's handler is done.
  QObject::connect(Timer(*form_, "Timer1"), &ui::Timer::Tick, [&] {
    displayed = clock.elapsed();
    offsetAtDisplay = Label(*form_, "LaDOVOV_X_Offset")->Caption();
  });
  QObject::connect(Timer(*form_, "Timer2"), &ui::Timer::Tick,
                   [&] { offsetsShown = clock.elapsed(); });
  clock.start();
  Connect();

  ASSERT_GE(displayed, 0);
  ASSERT_GE(offsetsShown, 0);
  EXPECT_EQ(offsetAtDisplay, "0.000");
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
  EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.3");
  EXPECT_GE(offsetsShown - displayed, 95);
  EXPECT_LT(offsetsShown - displayed, 400);
  EXPECT_FALSE(Button(*form_, "BuDOVOVUpdate")->isHidden());
}

// The pause that ends the Connect handler holds the window: the display comes after it.
TEST_F(ConnectE2E, DisplayWaitsForTheHandlerAndItsPause) {
  ui::MainFormDependencies deps = Dependencies();
  deps.timer1Interval = 30ms;
  deps.connectPause = 150ms;
  CreateForm(std::move(deps));
  machine_.SetState(DistinctState("Orca 60"));
  TypeConnection(SerialPath());

  bool inHandler = false;
  bool tickedInHandler = false;
  QObject::connect(Timer(*form_, "Timer1"), &ui::Timer::Tick,
                   [&] { tickedInHandler |= inHandler; });
  QElapsedTimer clock;
  clock.start();
  inHandler = true;
  QTest::mouseClick(Button(*form_, "BuConnect"), Qt::LeftButton);
  inHandler = false;
  EXPECT_GE(clock.elapsed(), 150);
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "0");
  WaitForDisplay();
  EXPECT_FALSE(tickedInHandler);
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
}

// A force outside the bar's range: the caption depends on whether the bar had to move.
TEST_F(ConnectE2E, ForceOutsideTheBarAndTheForceCaption) {
  struct Row {
    const char* model;
    int force;
    int positionBefore;
    int position;
    QString caption;
  };
  // From 400 the lowered maximum already pulls the bar to 250, so setting 250 moves nothing and
  // the reported 500 stays; from 100 the bar moves to 250 and its handler shows that. Below the
  // minimum likewise, at the bar's lower end.
  for (const Row& row :
       {Row{"Marten 24", 500, 400, 250, "500"}, Row{"Marten 24", 500, 100, 250, "250"},
        Row{"Orca 60", 3, 100, 5, "5"}, Row{"Orca 60", 3, 5, 5, "3"}}) {
    SCOPED_TRACE(::testing::Message()
                 << row.model << " " << row.force << " from " << row.positionBefore);
    CreateForm();
    Bar(*form_, "SBForce")->SetPosition(row.positionBefore);
    sim::MachineState state = DistinctState(row.model);
    state.settings.force_grams = row.force;
    machine_.SetState(state);
    TypeConnection(SerialPath());
    Connect();
    EXPECT_EQ(Bar(*form_, "SBForce")->Position(), row.position);
    EXPECT_EQ(Label(*form_, "LaForce")->Caption(), row.caption);
  }
}

// ---- the other two transports ----

TEST_F(ConnectE2E, DirectUsbPrinterNodeConnectsAndStaysListedWhileConnected) {
  root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root_.LinkNode("/dev/usb/lp0", Server().SlavePath());
  machine_.SetState(DistinctState("Marten 24 QV"));
  CreateForm();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(ChooseConnection("Marten 24 QV"));
    EXPECT_EQ(ConnectionItems(), QStringList({"Marten 24 QV"}));
    EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::DirectUsb);
    TakeCommands();
    Connect();
    EXPECT_EQ(TakeCommands(), std::vector<std::string>(
                                  {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:", kMarkOffsetQuery}));
    EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
    EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Marten 24 QV");
    EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
    EXPECT_FALSE(form_->Comm1().Enabled());
  }
}

// A printer-class device that ends no reply with a carriage return, at the window's own timing:
// each reply is taken as it comes, so the display shows every value, the mark offsets too,
// although Timer2 ticks only 100 ms after the display.
TEST_F(ConnectE2E, DirectUsbDeviceWithoutLineEndsFillsTheDisplayAtTheWindowsOwnTiming) {
  root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root_.LinkNode("/dev/usb/lp0", Server().SlavePath());
  Server().SetLineEnd(sim::LineEnd::None);
  machine_.SetState(DistinctState("Marten 24 QV"));
  ui::MainFormDependencies deps = Dependencies();
  deps.exchangeTiming = ExchangeTiming{};
  deps.connectPause = 200ms;
  CreateForm(std::move(deps));

  ASSERT_TRUE(ChooseConnection("Marten 24 QV"));
  Connect();
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
  EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10012.5");
  EXPECT_EQ(Label(*form_, "LaVer")->Caption(), "V3.01");
  EXPECT_FALSE(Button(*form_, "BuDOVOVUpdate")->isHidden());
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
  EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.3");
}

TEST_F(ConnectE2E, VendorUsbEntryConnectsToTheDeviceItNames) {
  sim::Machine first(DistinctState("Orca 60"));
  sim::Machine second(DistinctState("Marten 24 QV"));
  vendorUsb_.PlugIn(0, first);
  vendorUsb_.PlugIn(2, second);
  CreateForm();

  ASSERT_TRUE(ChooseConnection("ORV USB2"));
  EXPECT_EQ(ConnectionItems(), QStringList({"ORV USB0", "ORV USB2"}));
  EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::VendorUsb);
  Connect();
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Marten 24 QV");
  EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10012.5");
  EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.3");
  EXPECT_TRUE(first.CommandLog().empty());
  form_.reset();  // before the machines it holds a handle on
}

// ---- the wire trace ----

// Everything a Connect put on the wire and took off it, as the exchange reports it: exactly the
// queries the machine received and the replies it produced, in order, on the chosen port, with
// times that run forward.
TEST_F(ConnectE2E, WireTraceHoldsTheQueriesAndRepliesTheMachineLogged) {
  class Recorder final : public WireTrace {
   public:
    struct Event {
      std::chrono::steady_clock::time_point at;
      std::string transport;
      std::string bytes;
      std::optional<WriteResult> result;  // writes only
    };
    void Wrote(const WireWrite& write) override {
      std::lock_guard lock(mutex_);
      writes_.push_back(
          {write.at, std::string(write.transport), std::string(write.bytes), write.result});
    }
    void Received(const WireReply& reply) override {
      std::lock_guard lock(mutex_);
      replies_.push_back(
          {reply.at, std::string(reply.transport), std::string(reply.line), std::nullopt});
    }
    std::vector<Event> Writes() {
      std::lock_guard lock(mutex_);
      return writes_;
    }
    std::vector<Event> Replies() {
      std::lock_guard lock(mutex_);
      return replies_;
    }

   private:
    std::mutex mutex_;
    std::vector<Event> writes_, replies_;
  };
  const auto bytes = [](const std::vector<Recorder::Event>& events) {
    std::vector<std::string> all;
    for (const Recorder::Event& e : events) all.push_back(e.bytes);
    return all;
  };

  Recorder trace;
  machine_.SetState(DistinctState("Marten 24 QV"));
  CreateForm();
  form_->Exchange().SetWireTrace(&trace);
  TypeConnection(SerialPath());
  Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->Exchange().AwaitingReply(); }, 2000));
  form_->Exchange().SetWireTrace(nullptr);

  const std::vector<Recorder::Event> writes = trace.Writes();
  const std::vector<Recorder::Event> replies = trace.Replies();
  EXPECT_EQ(bytes(writes), machine_.CommandLog());
  EXPECT_EQ(bytes(replies), machine_.ReplyLog());
  ASSERT_EQ(replies.size(), 5u);  // the four of the Connect and the mark offsets
  for (const std::vector<Recorder::Event>* events : {&writes, &replies}) {
    for (std::size_t i = 0; i < events->size(); ++i) {
      const Recorder::Event& e = (*events)[i];
      EXPECT_EQ(e.transport, Server().SlavePath());
      if (i > 0) {
        EXPECT_GE(e.at, (*events)[i - 1].at);
      }
      if (e.result) {
        EXPECT_EQ(*e.result, (WriteResult{WriteStatus::Written, e.bytes.size(), WriteError::None}));
      }
    }
  }
  // Each reply came after its query was written.
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_GT(replies[i].at, writes[i].at);
}

// ---- when no machine answers ----

TEST_F(ConnectE2E, NothingToConnectToShowsNoMachineConnected) {
  struct Row {
    const char* what;
    bool typePath;  // a serial path with nothing behind it; otherwise no entry chosen
    bool buttonsDisabled;
  };
  for (const Row& row :
       {Row{"serial path", true, true}, Row{"no direct USB entry", false, false}}) {
    SCOPED_TRACE(row.what);
    CreateForm();
    if (row.typePath) TypeConnection(QString::fromStdString(root_.Path() + "/ttyNOTHING"));
    form_->Form().Timer3Timer();  // every action button enabled, as some time after a Connect
    messages_.clear();
    TakeCommands();

    QTest::mouseClick(Button(*form_, "BuConnect"), Qt::LeftButton);
    EXPECT_EQ(messages_, std::vector<QString>({"No Machine Connected"}));
    EXPECT_FALSE(Button(*form_, "BuConnect")->isEnabled());
    EXPECT_EQ(Button(*form_, "BuUpdate")->isEnabled(), !row.buttonsDisabled);
    EXPECT_EQ(Button(*form_, "BuDOVOVUpdate")->isEnabled(), !row.buttonsDisabled);
    EXPECT_FALSE(Timer(*form_, "Timer1")->Enabled());
    EXPECT_FALSE(form_->Comm1().Enabled());
    EXPECT_EQ(Label(*form_, "LaMName")->Caption(), " ");
    EXPECT_TRUE(TakeCommands().empty());
    // Timer3 gives the buttons back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Button(*form_, "BuUpdate")->isEnabled(); }, 2000));
  }
}

// ---- when the system refuses access ----
//
// The nodes are made unopenable for real and the test thread gives up root's permission
// override (see refused_access.h), so the window meets the same EACCES a user does.

// The message, as the box shows it: the system's text alone on the first line, the detail on the
// second.
struct Shown {
  QString message;
  QString detail;
};
std::vector<Shown> Split(const std::vector<QString>& messages) {
  std::vector<Shown> shown;
  for (const QString& text : messages) {
    const qsizetype newline = text.indexOf('\n');
    shown.push_back(newline < 0 ? Shown{text, {}}
                                : Shown{text.left(newline), text.mid(newline + 1)});
  }
  return shown;
}

TEST_F(ConnectE2E, RefusedPrinterNodeIsExplainedInBothProbeMessages) {
  root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root_.LinkNode("/dev/usb/lp0", Server().SlavePath());
  const std::string group = testing::RestrictNode(Server().SlavePath(), "lp");
  // Installed, yet refused: the user is told to let it take effect rather than to install it.
  root_.MakeFile("/usr/lib/udev/rules.d/70-kolt2.rules");
  CreateForm();

  {
    testing::WithoutPermissionOverride asUser;
    List(*form_, "CBConnects")->showPopup();
    List(*form_, "CBConnects")->hidePopup();
  }
  const std::vector<Shown> shown = Split(messages_);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].message, "Error Read Handle");
  EXPECT_EQ(shown[1].message, "Error Write Handle");
  for (const Shown& box : shown) {
    SCOPED_TRACE(box.message.toStdString());
    EXPECT_TRUE(box.detail.startsWith(
        "Permission denied opening /dev/usb/lp0: plug the cutter in again so that the udev rule "
        "/usr/lib/udev/rules.d/70-kolt2.rules"))
        << box.detail.toStdString();
    if (!group.empty()) {
      EXPECT_TRUE(box.detail.contains(QString::fromStdString("group " + group)));
    }
    EXPECT_FALSE(box.detail.contains('\n'));
  }
  EXPECT_TRUE(ConnectionItems().isEmpty());
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(ConnectE2E, RefusedConnectOnEachTransportSaysNoMachineConnectedAndWhy) {
  const std::string rule = "install the udev rule /usr/lib/udev/rules.d/70-kolt2.rules";
  root_.AddUsbmisc("lp0", "7c2a", "0001", "1");
  root_.LinkNode("/dev/usb/lp0", Server().SlavePath());
  // The window looks a serial node up in its device tree, where the system would find it.
  root_.LinkNode(Server().SlavePath(), Server().SlavePath());
  machine_.SetState(DistinctState("Marten 24 QV"));

  // Direct USB first: its device is listed while the node can still be opened.
  for (const ConnectionKind kind :
       {ConnectionKind::DirectUsb, ConnectionKind::SerialPort, ConnectionKind::VendorUsb}) {
    SCOPED_TRACE(static_cast<int>(kind));
    test::RefusingVendorUsb vendor(vendorUsb_);
    vendor.refusedOpens = {{0, {DeviceError::PermissionDenied, "/dev/bus/usb/003/007"}}};
    ui::MainFormDependencies deps = Dependencies();
    deps.vendor = &vendor;
    CreateForm(std::move(deps));
    std::string detail = "Permission denied opening ";
    switch (kind) {
      case ConnectionKind::DirectUsb:
        ASSERT_TRUE(ChooseConnection("Marten 24 QV"));
        testing::RestrictNode(Server().SlavePath(), "lp");
        detail += "/dev/usb/lp0: " + rule;
        break;
      case ConnectionKind::SerialPort: {
        const std::string group = testing::RestrictNode(Server().SlavePath(), "dialout");
        TypeConnection(SerialPath());
        detail += Server().SlavePath() + ": " +
                  (group.empty() ? "only root" : "add yourself to group " + group);
        break;
      }
      case ConnectionKind::VendorUsb:
        // Listed although it does not open: choosing it is how the user gets to know why.
        ASSERT_TRUE(ChooseConnection("ORV USB0"));
        detail += "/dev/bus/usb/003/007: " + rule;
        break;
    }
    ASSERT_EQ(form_->GetConnectionKind(), kind);
    form_->Form().Timer3Timer();  // every action button enabled, as some time after a Connect
    messages_.clear();
    TakeCommands();

    {
      testing::WithoutPermissionOverride asUser;
      QTest::mouseClick(Button(*form_, "BuConnect"), Qt::LeftButton);
    }
    const std::vector<Shown> shown = Split(messages_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "No Machine Connected");
    EXPECT_TRUE(shown[0].detail.startsWith(QString::fromStdString(detail)))
        << shown[0].detail.toStdString();
    // As for any serial port that shows no machine.
    EXPECT_EQ(Button(*form_, "BuUpdate")->isEnabled(), kind != ConnectionKind::SerialPort);
    EXPECT_FALSE(Timer(*form_, "Timer1")->Enabled());
    EXPECT_TRUE(TakeCommands().empty());
    form_.reset();  // before the vendor library it holds
  }
}

// An identity reply longer than the reader takes: nothing is queried after it, so the display
// itself reports it, after showing what did arrive.
TEST_F(ConnectE2E, OverlongIdentityReplyIsReportedWithTheDisplayFilled) {
  for (const std::string prefix : {"Orca ", "Marten 24 QV "}) {
    SCOPED_TRACE(prefix);
    CreateForm();
    TypeConnection(SerialPath());
    machine_.SetState(DistinctState(prefix + std::string(1100, 'x')));
    messages_.clear();
    Press(Button(*form_, "BuConnect"));
    EXPECT_EQ(messages_, std::vector<QString>({QString::fromUtf8(OverlongReplyError().what())}));
    EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
    EXPECT_FALSE(Timer(*form_, "Timer1")->Enabled());

    machine_.SetState(DistinctState("Orca 60"));
    messages_.clear();
    Connect();
    EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Orca 60");
  }
}

TEST_F(ConnectE2E, SilentMachineEndsTheConnectAndTheNextConnectWorks) {
  CreateForm();
  machine_.SetState(DistinctState("Orca 60"));
  TypeConnection(SerialPath());
  Server().SetFault(sim::Fault::Silent);

  QElapsedTimer clock;
  clock.start();
  Press(Button(*form_, "BuConnect"));
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(messages_, std::vector<QString>({QString::fromUtf8(NoReplyError().what())}));
  // No query after the one left unanswered, and no display.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>({"OH;"}));
  EXPECT_FALSE(Timer(*form_, "Timer1")->Enabled());
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "0");

  Server().SetFault(sim::Fault::None);
  messages_.clear();
  Connect();
  EXPECT_EQ(Label(*form_, "LaLength")->Caption(), "308.625");
  EXPECT_EQ(Label(*form_, "LaMName")->Caption(), "Orca 60");
}

}  // namespace
}  // namespace kolt2::test
