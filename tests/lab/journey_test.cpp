// The window's whole journey over one real transport of the lab guest: the real ui::MainWindow on
// the offscreen platform, built on what the kolt2 program itself uses (the device tree at "/", its
// own serial component, the printer-class enumerator, the libusb vendor library and the
// production exchange timing), with the simulated cutter on the device side. It is driven as a
// user drives it: dropping the connection list down, clicking an entry, the buttons, the
// spinners and the scroll bar, typing into the edits. Only the message boxes are collected
// instead of shown, and Timer3 gives the buttons back sooner.
//
// KOLT2_LAB_TRANSPORT names the transport; lab/scenarios.txt runs the Journey tests once per
// transport, and JourneyNoMachine once for the port whose modem lines all read off.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connections/connection_list.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "tests/lab/device_side_server.h"
#include "tests/lab/lab_environment.h"
#include "tests/ui/named_controls.h"
#include "tests/ui/qt_printers.h"
#include "ui/qt/main_window.h"

namespace kolt2 {
namespace {

using namespace test;

using namespace std::chrono_literals;
using Commands = std::vector<std::string>;

const std::string kClosing = "\x1B.C1;0;:";
const Commands kConnectQueries = {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"};
const std::string kMarkOffsetQuery = "\x1B.R5:";

// Bounds for waits on the window and the simulator. The guest runs under software emulation,
// where a reply over the slowest transport takes a good part of a second; these only end a test
// that would otherwise hang.
constexpr int kWaitMs = 15000;

Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every value the display shows differs from the simulator's defaults and from zero, so a value
// that was not read, or was read from the wrong field, shows.
sim::MachineState LabMachine(const std::string& model) {
  sim::MachineState state;
  state.hard_clip = {0, 0, 24680, 13570};
  state.settings = {/*speed*/ 20, /*force*/ 120, /*offset*/ 750, /*quality*/ 3,
                    /*smooth*/ 1, /*unroll*/ 0,  /*media*/ 1};
  state.x_scale = 9987.5;
  state.y_scale = 10012.25;
  state.mark_x = 40;
  state.mark_y = -12;
  state.identity = {"KOLTL", model, "V9.87", "2024/01/31", "23:59:58"};
  return state;
}

ConnectionKind KindOf(const std::string& transport) {
  if (transport == "direct-usb") return ConnectionKind::DirectUsb;
  if (transport == "vendor-usb") return ConnectionKind::VendorUsb;
  return ConnectionKind::SerialPort;
}

// The window with everything real but the message boxes, which are collected.
ui::MainFormDependencies ProductionDependencies(std::vector<QString>& messages) {
  ui::MainFormDependencies deps;
  deps.timer3Interval = 50ms;
  deps.showMessage = [&messages](QWidget*, const QString& text, ui::MessageKind) {
    messages.push_back(text);
  };
  return deps;
}

std::unique_ptr<ui::MainWindow> ShownForm(ui::MainFormDependencies deps) {
  auto form = std::make_unique<ui::MainWindow>(std::move(deps));
  form->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  return form;
}

QStringList Items(const ui::DropDownList* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// The user opens a list (the connection list rebuilds itself as it drops down) and clicks the
// item with this text. False when the list has no such item.
bool Choose(ui::DropDownList* list, const QString& text) {
  list->showPopup();
  if (!QTest::qWaitFor([&] { return list->view()->isVisible(); }, kWaitMs)) return false;
  const int row = list->findText(text, Qt::MatchExactly);
  if (row < 0) {
    list->hidePopup();
    return false;
  }
  // The guest has more serial ports than the open list shows at once.
  const QModelIndex index = list->view()->model()->index(row, 0);
  list->view()->scrollTo(index);
  QWidget* viewport = list->view()->viewport();
  const QRect rect = list->view()->visualRect(index);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, rect.center().y()));
  return list->Text() == text;
}

// The user replaces an edit's text by typing over it.
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// The serial ports a user should be offered, from the kernel's own account rather than the
// way the tool finds them: the 8250 ports /proc/tty/driver/serial reports a UART behind (the
// driver reserves more ports than have hardware), then the USB-serial adapters.
QStringList SerialPortsWithHardware() {
  QStringList ports;
  std::ifstream serial("/proc/tty/driver/serial");
  EXPECT_TRUE(serial.is_open()) << "cannot read /proc/tty/driver/serial";
  for (std::string line; std::getline(serial, line);) {
    // "1: uart:16550A port:000002F8 irq:3 ..." or "3: uart:unknown port:000002E8 irq:3"
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.find("uart:") == std::string::npos ||
        line.find("uart:unknown") != std::string::npos)
      continue;
    ports << QStringLiteral("/dev/ttyS") + QString::fromStdString(line.substr(0, colon));
  }
  std::vector<std::string> adapters;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0) adapters.push_back("/dev/" + name);
  }
  std::sort(adapters.begin(), adapters.end());
  for (const std::string& adapter : adapters) ports << QString::fromStdString(adapter);
  return ports;
}

class Journey : public ::testing::Test {
 protected:
  Journey()
      : transport_(lab::Env("KOLT2_LAB_TRANSPORT")),
        toolDevice_(lab::Env("KOLT2_LAB_TOOL_DEVICE")),
        server_(machine_, lab::Env("KOLT2_LAB_MACHINE_DEVICE")) {}

  ~Journey() override {
    // The window lets go of the transport before its far side goes.
    form_.reset();
    server_.Stop();
  }

  void Start(const std::string& model) {
    machine_.SetState(LabMachine(model));
    form_ = ShownForm(ProductionDependencies(messages_));
  }

  // The entry a user picks: the port by its path, the vendor device as "ORV USB0", the direct
  // USB device by the model name it reported when the list probed it.
  QString Entry() const {
    if (transport_ == "direct-usb") return QString::fromStdString(machine_.State().identity.model);
    return QString::fromStdString(toolDevice_);
  }

  // The list as the guest's devices make it. The gadget, where it is bound, is listed both by
  // the model it reported through usblp and as the one vendor device; once a vendor connection
  // has claimed it, usblp has let go of it and only the vendor entry is left.
  QStringList ExpectedEntries(bool connected) const {
    QStringList entries = SerialPortsWithHardware();
    const ConnectionKind kind = KindOf(transport_);
    if (kind == ConnectionKind::SerialPort) return entries;
    if (!(connected && kind == ConnectionKind::VendorUsb))
      entries.prepend(QString::fromStdString(machine_.State().identity.model));
    entries.append(QStringLiteral("ORV USB0"));
    return entries;
  }

  // Drops the list down, picks the transport's entry and presses "Connect"; returns once the
  // display, and the mark offsets where the model has the sensor, are shown.
  void ConnectThroughTheList() {
    ASSERT_TRUE(Choose(List(*form_, "CBConnects"), Entry()))
        << Entry().toStdString() << " is not in "
        << Items(List(*form_, "CBConnects")).join(" | ").toStdString();
    ASSERT_EQ(form_->GetConnectionKind(), KindOf(transport_));
    // The list's probe of a direct USB device is not part of the Connect. It read the device's
    // reply before the list opened, so the query is in the log by now.
    machine_.ClearHistory();
    const std::size_t before = messages_.size();
    Press(Button(*form_, "BuConnect"));
    ASSERT_EQ(messages_.size(), before) << messages_.back().toStdString();
  }

  // Clicks a button as soon as Timer3 has given it back, then waits until the status display
  // and the mark offsets, if the click led to them, are shown.
  void Press(QPushButton* button) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, kWaitMs))
        << button->objectName().toStdString() << " stayed disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Timer(*form_, "Timer1")->Enabled() && !Timer(*form_, "Timer2")->Enabled(); },
        kWaitMs));
  }

  // Waits until the machine has received at least this many commands since the last
  // TakeCommands, and until it has heard nothing more for a while: what a handler wrote has left
  // the window when the handler returns, but crosses the emulated line on its own time.
  void WaitForCommands(std::size_t atLeast) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return machine_.CommandLog().size() >= atLeast; }, kWaitMs))
        << "received " << machine_.CommandLog().size() << " of " << atLeast;
    WaitForQuiet();
  }

  void WaitForQuiet() {
    std::size_t bytes = server_.BytesReceived();
    for (int i = 0; i < 100; ++i) {
      QTest::qWait(100);
      const std::size_t now = server_.BytesReceived();
      if (now == bytes) return;
      bytes = now;
    }
  }

  Commands TakeCommands(std::size_t atLeast = 0) {
    WaitForCommands(atLeast);
    Commands log = machine_.CommandLog();
    machine_.ClearHistory();
    return log;
  }

  const std::string transport_;
  const std::string toolDevice_;
  sim::Machine machine_;
  lab::DeviceSideServer server_;
  std::vector<QString> messages_;
  std::unique_ptr<ui::MainWindow> form_;
};

TEST_F(Journey, ConnectShowsWhatTheMachineHolds) {
  Start("Orca 60");
  ConnectThroughTheList();

  EXPECT_EQ(TakeCommands(), kConnectQueries);
  EXPECT_EQ(Items(List(*form_, "CBConnects")), ExpectedEntries(/*connected=*/false));

  const std::pair<ui::AutoLabel*, QString> labels[] = {
      {Label(*form_, "LaLength"), "617"},      {Label(*form_, "LaWidth"), "339.25"},
      {Label(*form_, "LaSpeed"), "20"},        {Label(*form_, "LaForce"), "120"},
      {Label(*form_, "LaOffset"), "750"},      {Label(*form_, "LaAccel"), "3"},
      {Label(*form_, "LaSmooth"), "1"},        {Label(*form_, "LaUnroll"), "0"},
      {Label(*form_, "LaMedia"), "1"},         {Label(*form_, "LaXScale"), "9987.5"},
      {Label(*form_, "LaYScale"), "10012.25"}, {Label(*form_, "LaCName"), "KOLTL"},
      {Label(*form_, "LaMName"), "Orca 60"},   {Label(*form_, "LaVer"), "V9.87"},
      {Label(*form_, "LaDate"), "2024/01/31"}, {Label(*form_, "LaTime"), "23:59:58"},
      {Label(*form_, "LaWeight"), "Heavy"},
  };
  for (const auto& [label, text] : labels)
    EXPECT_EQ(label->Caption(), text) << label->objectName().toStdString();
  const std::pair<ui::DropDownList*, QString> lists[] = {
      {List(*form_, "CBWeight"), "Heavy"},  {List(*form_, "CBAccel"), "Draft"},
      {List(*form_, "CBMedia"), "Roll"},    {List(*form_, "CBUnroll"), "Disable"},
      {List(*form_, "CBSmooth"), "Enable"}, {List(*form_, "CBOffset"), "0.750"},
  };
  for (const auto& [list, text] : lists)
    EXPECT_EQ(list->Text(), text) << list->objectName().toStdString();
  EXPECT_EQ(Bar(*form_, "SBForce")->Position(), 120);
  EXPECT_EQ(Bar(*form_, "SBForce")->Max(), 400);
  EXPECT_TRUE(Button(*form_, "BuUpdate")->isEnabled());
  // Only the serial transports go through the window's own serial component.
  EXPECT_EQ(form_->Comm1().Enabled(), KindOf(transport_) == ConnectionKind::SerialPort);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Journey, UpdateWritesTheSettingsAndTheNextConnectShowsThem) {
  Start("Orca 60");
  ConnectThroughTheList();
  TakeCommands();

  ASSERT_TRUE(Choose(List(*form_, "CBOffset"), "0.300"));
  ASSERT_TRUE(Choose(List(*form_, "CBWeight"), "Light"));
  ASSERT_TRUE(Choose(List(*form_, "CBAccel"), "Fine"));
  ASSERT_TRUE(Choose(List(*form_, "CBSmooth"), "Disable"));
  ASSERT_TRUE(Choose(List(*form_, "CBUnroll"), "Enable"));
  ASSERT_TRUE(Choose(List(*form_, "CBMedia"), "Single"));
  Bar(*form_, "SBForce")->setFocus();
  QTest::keyClick(Bar(*form_, "SBForce"), Qt::Key_End);
  for (int i = 0; i < 25; ++i) QTest::keyClick(Bar(*form_, "SBForce"), Qt::Key_Left);
  ASSERT_EQ(Label(*form_, "LaForce")->Caption(), "375");

  Press(Button(*form_, "BuUpdate"));
  // One code step is 50/32 g on a model that is not a low-force one: 375 g is code 240.
  EXPECT_EQ(TakeCommands(8),
            Commands({"\x1B.C1;16;4:", "\x1B.C1;17;1:", "\x1B.C1;18;0:", "\x1B.C1;19;0:",
                      "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;240:", kClosing}));
  EXPECT_EQ(machine_.State().settings,
            (sim::Settings{sim::kLightMediaSpeed, 375, 300, 1, 0, 1, 3}));

  // Update reads nothing back; the next Connect, through a list rebuilt while the connection is
  // open, shows what the machine now holds over whatever the controls show.
  List(*form_, "CBOffset")->SetItemIndex(0);
  List(*form_, "CBMedia")->SetItemIndex(1);
  Bar(*form_, "SBForce")->SetPosition(5);
  ConnectThroughTheList();
  EXPECT_EQ(Items(List(*form_, "CBConnects")), ExpectedEntries(/*connected=*/true));
  EXPECT_EQ(TakeCommands(), kConnectQueries);
  EXPECT_EQ(List(*form_, "CBOffset")->Text(), "0.300");
  EXPECT_EQ(List(*form_, "CBWeight")->Text(), "Light");
  EXPECT_EQ(Label(*form_, "LaWeight")->Caption(), "Light");
  EXPECT_EQ(List(*form_, "CBAccel")->Text(), "Fine");
  EXPECT_EQ(List(*form_, "CBSmooth")->Text(), "Disable");
  EXPECT_EQ(List(*form_, "CBUnroll")->Text(), "Enable");
  EXPECT_EQ(List(*form_, "CBMedia")->Text(), "Single");
  EXPECT_EQ(Bar(*form_, "SBForce")->Position(), 375);
  EXPECT_EQ(Label(*form_, "LaForce")->Caption(), "375");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Journey, ScalingTestAndCalibrationReachTheMachine) {
  Start("Orca 60");
  ConnectThroughTheList();
  TakeCommands();
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);

  TypeInto(Edit(*form_, "EdTestDraw_X"), "100.0");
  TypeInto(Edit(*form_, "EdTestDraw_Y"), "50");
  Press(Button(*form_, "BuScale1"));
  WaitForCommands(6);
  const std::vector<sim::PenMove> moves = machine_.PenMoves();
  EXPECT_EQ(TakeCommands(), Commands({"VS30;", "SP1;", "PR;", "PU0,0;",
                                      "PD0,0,4000,0,0,2000,-4000,0,0,-2000;", "PU;"}));
  ASSERT_FALSE(moves.empty());
  const sim::Point start = moves.front().from;
  std::vector<sim::Point> corners;
  for (const sim::PenMove& move : moves)
    if (move.pen_down) corners.push_back({move.to.x - start.x, move.to.y - start.y});
  EXPECT_EQ(corners, (std::vector<sim::Point>{{0, 0}, {4000, 0}, {4000, 2000}, {0, 2000}, {0, 0}}));

  // Measured 2 % long in X and 2 % short in Y: the factors the machine reported scale by that,
  // truncated (10187.25 and 9812.005).
  TypeInto(Edit(*form_, "EdMeasure_x"), "102");
  TypeInto(Edit(*form_, "EdMeasure_y"), "49");
  Press(Button(*form_, "BuScale2"));
  EXPECT_EQ(TakeCommands(6), Commands({"\x1B.C6;1;10187:", "\x1B.C6;0;9812:", kClosing,
                                       "\x1B.C6;2;:", "PD;", "PU;"}));
  EXPECT_EQ(machine_.State().x_scale, 10187);
  EXPECT_EQ(machine_.State().y_scale, 9812);

  ConnectThroughTheList();
  EXPECT_EQ(Label(*form_, "LaXScale")->Caption(), "10187");
  EXPECT_EQ(Label(*form_, "LaYScale")->Caption(), "9812");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Journey, MarkOffsetUpdateWithTheSpinnersIsReadBack) {
  Start("Marten 24 QV");
  ConnectThroughTheList();
  EXPECT_EQ(TakeCommands(), Concat(kConnectQueries, {kMarkOffsetQuery}));
  ASSERT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1");
  ASSERT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.3");
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  ASSERT_TRUE(Button(*form_, "BuDOVOVUpdate")->isVisible());

  QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown2")->DownButton(), Qt::LeftButton);
  ASSERT_EQ(Edit(*form_, "EdDOVOV_X_Offset")->text(), "0.05");
  ASSERT_EQ(Edit(*form_, "EdDOVOV_Y_Offset")->text(), "-0.025");

  // 1 mm + 0.05 mm and -0.3 mm - 0.025 mm, in plotter units; then the Connect that reads them
  // back.
  Press(Button(*form_, "BuDOVOVUpdate"));
  const std::string command = "\x1B.D6;42;-13:";
  EXPECT_EQ(Label(*form_, "KRSOFFSET_outputevalue")->Caption(), QString::fromStdString(command));
  EXPECT_EQ(TakeCommands(7),
            Concat(Concat({command, kClosing}, kConnectQueries), {kMarkOffsetQuery}));
  EXPECT_EQ(machine_.State().mark_x, 42);
  EXPECT_EQ(machine_.State().mark_y, -13);
  EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "1.05");
  EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.325");
  EXPECT_TRUE(messages_.empty());
}

// A UART whose modem lines all read off, with a simulated cutter behind it that would answer:
// the window refuses it, and lab/run.sh checks that the cutter heard nothing.
TEST(JourneyNoMachine, PortWithEveryLineOffShowsNoMachineConnected) {
  const QString port = QString::fromStdString(lab::Env("KOLT2_LAB_NO_LINES_DEVICE"));
  std::vector<QString> messages;
  const std::unique_ptr<ui::MainWindow> form = ShownForm(ProductionDependencies(messages));
  ASSERT_TRUE(Choose(List(*form, "CBConnects"), port))
      << port.toStdString() << " is not in "
      << Items(List(*form, "CBConnects")).join(" | ").toStdString();
  EXPECT_EQ(Items(List(*form, "CBConnects")), SerialPortsWithHardware());
  EXPECT_EQ(form->GetConnectionKind(), ConnectionKind::SerialPort);
  ASSERT_TRUE(Button(*form, "BuConnect")->isEnabled());

  QTest::mouseClick(Button(*form, "BuConnect"), Qt::LeftButton);
  EXPECT_EQ(messages,
            std::vector<QString>({QString::fromUtf8(
                kNoMachineConnected.data(), static_cast<qsizetype>(kNoMachineConnected.size()))}));
  EXPECT_FALSE(form->Comm1().Enabled());
  EXPECT_FALSE(Timer(*form, "Timer1")->Enabled());
  EXPECT_FALSE(Button(*form, "BuUpdate")->isEnabled());
  EXPECT_FALSE(Button(*form, "BuDOVOVUpdate")->isEnabled());
  EXPECT_EQ(Label(*form, "LaMName")->Caption(), " ");
}

}  // namespace
}  // namespace kolt2
