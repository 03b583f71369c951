// kolt2-demo: the KOLT2 window with simulated cutters already in its connection list, for
// scripts/demo.sh. The kolt2 program itself takes no arguments; everything here is demo wiring.
//
//   kolt2-demo PATH...
//       The window, with each PATH (a simulator's serial link) listed after the system's serial
//       ports whenever the list is dropped down. Pick one and press Connect.
//   kolt2-demo --demo-connect-and-grab FILE PATH...
//       For a run without anyone at the screen: chooses the first PATH, presses Connect, waits
//       for the display and the mark offsets, saves both pages side by side as a PNG to FILE and
//       exits. Messages go to stderr instead of boxes; the exit code is 1 if any was shown.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/controls.h"
#include "ui/qt/form_builder.h"
#include "ui/qt/main_window.h"
#include "ui/qt/page_sheet.h"
#include "ui/qt/startup.h"

namespace {

constexpr char kUsage[] =
    "usage: kolt2-demo [--demo-connect-and-grab FILE] PATH...\n"
    "  PATH  a serial device path to list, such as a link made by kolt2-sim --link\n";

// How long an unattended run may take before it gives up: the connect sequence needs about half
// a second, a machine that does not answer a few seconds.
constexpr int kGiveUpMs = 15000;

struct Options {
  QString grabFile;
  std::vector<std::string> paths;
};

bool ParseArguments(const QStringList& args, Options* options) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--demo-connect-and-grab") && i + 1 < args.size()) {
      options->grabFile = args[++i];
    } else if (args[i].startsWith(QLatin1Char('-'))) {
      return false;
    } else {
      options->paths.push_back(args[i].toStdString());
    }
  }
  return !options->paths.empty();
}

// Drives one Connect the way a user would and saves the result; ends the event loop.
class UnattendedConnect final : public QObject {
 public:
  UnattendedConnect(kolt2::ui::MainWindow& form, QString path, QString file, const bool& failed)
      : form_(form), path_(std::move(path)), file_(std::move(file)), failed_(failed) {}

  void Start() {
    // Dropping the list down rebuilds it; then the user clicks the simulator's entry.
    connections_->showPopup();
    connections_->hidePopup();
    const int index = connections_->findText(path_, Qt::MatchExactly);
    if (index < 0) {
      std::fprintf(stderr, "kolt2-demo: %s is not in the connection list\n", qPrintable(path_));
      return Finish();
    }
    connections_->setCurrentIndex(index);
    emit connections_->activated(index);

    // Queued, so that these run once the window's own timer handlers are done.
    connect(display_, &kolt2::ui::Timer::Tick, this, &UnattendedConnect::Displayed,
            Qt::QueuedConnection);
    connect(offsets_, &kolt2::ui::Timer::Tick, this, &UnattendedConnect::Finish,
            Qt::QueuedConnection);
    connect_->click();                   // returns when the handler has
    if (!display_->Enabled()) Finish();  // the connect failed; its message was printed
  }

 private:
  void Displayed() {
    // Models with the mark sensor show their offsets one tick later.
    if (!offsets_->Enabled()) Finish();
  }

  void Finish() {
    if (done_) return;
    done_ = true;
    if (!kolt2::GrabBothPages(form_).save(file_, "PNG")) {
      std::fprintf(stderr, "kolt2-demo: cannot write %s\n", qPrintable(file_));
      QApplication::exit(1);
      return;
    }
    std::printf("%s\n", qPrintable(file_));
    std::fflush(stdout);
    QApplication::exit(failed_ ? 1 : 0);
  }

  kolt2::ui::MainWindow& form_;
  // What a user meets: the connection list and "Connect"; and the timers of the status display
  // and of the mark offsets.
  kolt2::ui::DropDownList* const connections_ =
      kolt2::ui::FindControl<kolt2::ui::DropDownList>(form_, "CBConnects");
  QPushButton* const connect_ = kolt2::ui::FindControl<QPushButton>(form_, "BuConnect");
  kolt2::ui::Timer* const display_ = kolt2::ui::FindControl<kolt2::ui::Timer>(form_, "Timer1");
  kolt2::ui::Timer* const offsets_ = kolt2::ui::FindControl<kolt2::ui::Timer>(form_, "Timer2");
  const QString path_;
  const QString file_;
  const bool& failed_;
  bool done_ = false;
};

int RunUnattended(const Options& options) {
  bool failed = false;
  kolt2::ui::MainFormDependencies deps;
  deps.extraSerialPaths = options.paths;
  deps.showMessage = [&failed](QWidget*, const QString& text, kolt2::ui::MessageKind) {
    failed = true;
    std::fprintf(stderr, "kolt2-demo: message: %s\n", qPrintable(text));
  };
  kolt2::ui::MainWindow form(std::move(deps));
  form.show();
  UnattendedConnect driver(form, QString::fromStdString(options.paths.front()), options.grabFile,
                           failed);
  QTimer::singleShot(0, &driver, &UnattendedConnect::Start);
  QTimer::singleShot(kGiveUpMs, &form, [] {
    std::fprintf(stderr, "kolt2-demo: no display after %d ms\n", kGiveUpMs);
    QApplication::exit(1);
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options options;
  if (!ParseArguments(QApplication::arguments(), &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!options.grabFile.isEmpty()) return RunUnattended(options);

  return kolt2::ui::RunMainWindow(
      [&options] {
        kolt2::ui::MainFormDependencies deps;
        deps.extraSerialPaths = options.paths;
        return std::make_unique<kolt2::ui::MainWindow>(std::move(deps));
      },
      &kolt2::ui::ShowModalMessage);
}
