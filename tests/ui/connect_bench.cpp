// ui_connect_bench [rounds]: the time from a click on "Connect" to the filled status display, with
// the window's own timings, against the cutter simulator on a pty used as a serial port. Each
// round starts with the port closed, as the first Connect of a run does.
//
// The connect sequence has pauses of fixed length that no implementation can shorten: the
// settle after the port opens, the pause after every serial write and after every query, one
// reader pass before each of the first three replies is read, and the pause that ends the
// handler. Their sum is the floor the measured time is compared with.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "connections/open_connection.h"
#include "serial/comm.h"
#include "sim/machine.h"
#include "sim/pty_server.h"
#include "ui/main_form.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

Ms Floor(const kolt2::MainFormDependencies& deps) {
  const kolt2::ExchangeTiming& t = deps.exchangeTiming;
  constexpr int kQueries = 4;
  const auto fixed = kolt2::OpenTiming{}.serialSettle +
                     kQueries * (t.serialWritePause + t.queryPause) +
                     (kQueries - 1) * t.pollInterval + deps.connectPause;
  return Ms(fixed);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  kolt2::sim::Machine machine;
  machine.SetModel("Orca 60");
  kolt2::sim::PtyServer server(machine);

  int messages = 0;
  kolt2::MainFormDependencies deps;
  // Gives "Connect" back at once between rounds; it plays no part in the time measured.
  deps.timer3Interval = 1ms;
  deps.showMessage = [&messages](QWidget*, const QString& text, kolt2::ui::MessageKind) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };
  const Ms floor = Floor(deps);
  kolt2::TMainForm_ form(deps);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  QTest::keyClicks(form.CBConnects->lineEdit(), QString::fromStdString(server.SlavePath()));

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    form.Comm1().Close();
    form.LaMName->SetCaption(QStringLiteral(" "));
    if (!QTest::qWaitFor([&] { return form.BuConnect->isEnabled(); }, 3000)) return 1;

    QEventLoop displayed;
    QElapsedTimer clock;
    qint64 elapsed = -1;
    // Connected after the window's own handler, so this runs once the display is filled.
    const auto done = QObject::connect(form.Timer1, &kolt2::ui::Timer::Tick, [&] {
      elapsed = clock.nsecsElapsed();
      displayed.quit();
    });
    clock.start();
    QTest::mouseClick(form.BuConnect, Qt::LeftButton);
    if (elapsed < 0 && form.Timer1->Enabled()) displayed.exec();
    QObject::disconnect(done);
    if (elapsed < 0 || form.LaMName->Caption() != QStringLiteral("Orca 60") || messages != 0) {
      std::fprintf(stderr, "round %d: no display\n", round);
      return 1;
    }
    times.push_back(static_cast<double>(elapsed) / 1e6);
  }

  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("Connect to filled display, %d rounds: median %.1f ms (min %.1f, max %.1f)\n", rounds,
              median, times.front(), times.back());
  std::printf("Sum of the fixed pauses: %.1f ms; median / floor = %.3f (target <= 1.05)\n",
              floor.count(), median / floor.count());
  return 0;
}
