// ui_connect_bench [--printer] [--no-line-end] [--wire-log=none|off|on] [rounds]: the time from a
// click on "Connect" to the filled status display, with the window's own timings, against the
// cutter simulator on a pty. By default the pty is used as a serial port; with --printer it stands
// in for a USB printer-class node (/dev/usb/lp0 of a fake device tree), chosen from the rebuilt
// list as the model it reported. --no-line-end makes the simulator end no reply with a carriage
// return. Each round starts with the port closed, as the first Connect of a run does.
//
// --wire-log chooses what listens to the exchange: "off" (the default) is the window as the kolt2
// program runs it, its wire log set and the logging category kolt2.wire off; "none" takes the
// wire log away, as if there were none; "on" turns the category on (the lines go to standard
// error). Before the rounds, the cost of one WriteToMachine with no connection is measured the
// same way: it is the write path that every write takes, down to the wire trace.
//
// The connect sequence has pauses of fixed length that no implementation can shorten; their sum
// is the floor the measured time is compared with:
//  * serial: the settle after the port opens, the pause after every serial write and after every
//    query, one reader pass before each of the first three replies is read (the serial reader
//    sleeps a pass before it looks), and the pause that ends the handler;
//  * printer class: the pause after every query and the pause that ends the handler (the reader
//    takes a reply as soon as the device node has it, so no pass is waited out).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "connections/open_connection.h"
#include "connections/os/sysfs_devices.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/ui/named_controls.h"
#include "ui/qt/main_window.h"

namespace {

using namespace kolt2::test;

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kQueries = 4;

Ms SerialFloor(const kolt2::ui::MainFormDependencies& deps) {
  const kolt2::ExchangeTiming& t = deps.exchangeTiming;
  const kolt2::OpenTiming open;
  const auto fixed = open.serialSettle + kQueries * (open.serialWritePause + t.queryPause) +
                     (kQueries - 1) * t.pollInterval + deps.connectPause;
  return Ms(fixed);
}

Ms PrinterFloor(const kolt2::ui::MainFormDependencies& deps) {
  return Ms(kQueries * deps.exchangeTiming.queryPause + deps.connectPause);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bool printer = false;
  kolt2::sim::PtyServerOptions options;
  int rounds = 20;
  const char* wireLog = "off";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--wire-log=", 11) == 0) {
      wireLog = argv[i] + 11;
      if (std::strcmp(wireLog, "none") != 0 && std::strcmp(wireLog, "off") != 0 &&
          std::strcmp(wireLog, "on") != 0) {
        std::fprintf(stderr, "--wire-log takes none, off or on\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--printer") == 0) {
      printer = true;
    } else if (std::strcmp(argv[i], "--no-line-end") == 0) {
      options.line_end = kolt2::sim::LineEnd::None;
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }

  kolt2::sim::Machine machine;
  machine.SetModel("Orca 60");
  kolt2::sim::PtyServer server(machine, options);

  kolt2::test::FakeRoot root;
  root.AddUsbmisc("lp0", "7c2a", "0b01", "1");
  root.LinkNode("/dev/usb/lp0", server.SlavePath());
  const kolt2::os::SysfsDevices tree(root.Path());

  int messages = 0;
  kolt2::ui::MainFormDependencies deps;
  // No printer in the serial rounds, so that the list rebuild plays no part there.
  if (printer) deps.devices = &tree;
  // Gives "Connect" back at once between rounds; it plays no part in the time measured.
  deps.timer3Interval = 1ms;
  deps.showMessage = [&messages](QWidget*, const QString& text, kolt2::ui::MessageKind) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };
  const Ms floor = printer ? PrinterFloor(deps) : SerialFloor(deps);
  if (std::strcmp(wireLog, "on") == 0)
    QLoggingCategory::setFilterRules(QStringLiteral("kolt2.wire.debug=true"));
  kolt2::ui::MainWindow form(deps);
  if (std::strcmp(wireLog, "none") == 0) form.Exchange().SetWireTrace(nullptr);
  form.show();

  // The write path with nothing attached: the write itself returns at once, so what is left is
  // the exchange's own work and its wire trace.
  const int calls = std::strcmp(wireLog, "on") == 0 ? 2000 : 200000;
  QElapsedTimer writes;
  writes.start();
  for (int i = 0; i < calls; ++i) form.Exchange().WriteToMachine(std::string_view("OH;"));
  const double writeNs = static_cast<double>(writes.nsecsElapsed()) / calls;

  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  if (printer) {
    // The user drops the list down and picks the cutter by the model it reported.
    form.Form().CBConnectsDropDown();
    if (List(form, "CBConnects")->count() < 1 ||
        List(form, "CBConnects")->itemText(0) != QStringLiteral("Orca 60")) {
      std::fprintf(stderr, "the printer-class stand-in is not listed\n");
      return 1;
    }
    List(form, "CBConnects")->SetItemIndex(0);
    form.Form().CBConnectsChange();
  } else {
    QTest::keyClicks(List(form, "CBConnects")->lineEdit(),
                     QString::fromStdString(server.SlavePath()));
  }

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    form.Comm1().Close();
    Label(form, "LaMName")->SetCaption(QStringLiteral(" "));
    if (!QTest::qWaitFor([&] { return Button(form, "BuConnect")->isEnabled(); }, 3000)) return 1;

    QEventLoop displayed;
    QElapsedTimer clock;
    qint64 elapsed = -1;
    // Connected after the window's own handler, so this runs once the display is filled.
    const auto done = QObject::connect(Timer(form, "Timer1"), &kolt2::ui::Timer::Tick, [&] {
      elapsed = clock.nsecsElapsed();
      displayed.quit();
    });
    clock.start();
    QTest::mouseClick(Button(form, "BuConnect"), Qt::LeftButton);
    if (elapsed < 0 && Timer(form, "Timer1")->Enabled()) displayed.exec();
    QObject::disconnect(done);
    if (elapsed < 0 || Label(form, "LaMName")->Caption() != QStringLiteral("Orca 60") ||
        messages != 0) {
      std::fprintf(stderr, "round %d: no display\n", round);
      return 1;
    }
    times.push_back(static_cast<double>(elapsed) / 1e6);
  }

  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf(
      "Connect to filled display over %s, replies %s, %d rounds: median %.1f ms "
      "(min %.1f, max %.1f)\n",
      printer ? "the printer-class stand-in" : "a serial pty",
      options.line_end == kolt2::sim::LineEnd::None ? "without line end" : "ended by CR", rounds,
      median, times.front(), times.back());
  std::printf("Sum of the fixed pauses: %.1f ms; median / floor = %.3f (target <= 1.05)\n",
              floor.count(), median / floor.count());
  std::printf("Wire log %s: WriteToMachine with no connection %.1f ns a call (%d calls)\n", wireLog,
              writeNs, calls);
  return 0;
}
