#include "tests/ui/sim_window.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <thread>

#include "tests/ui/qt_printers.h"

namespace kolt2::test {

using namespace std::chrono_literals;

os::SysfsDevices::Opened RefusingDeviceTree::Open(const std::string& devicePath,
                                                  std::string_view suffix) const {
  if (refused.count(devicePath) != 0) {
    Opened none;
    none.error = DeviceError::PermissionDenied;
    return none;
  }
  return SysfsDevices::Open(devicePath, suffix);
}

WindowOnSimulator::WindowOnSimulator() = default;

WindowOnSimulator::~WindowOnSimulator() {
  // The window closes its port before the simulator's line goes away.
  form_.reset();
  if (server_) server_->Stop();
}

sim::PtyServer& WindowOnSimulator::Server() {
  if (!server_) server_.emplace(machine_);
  return *server_;
}

ui::MainFormDependencies WindowOnSimulator::Dependencies() {
  ui::MainFormDependencies deps;
  deps.devices = &tree_;
  deps.vendor = &vendorUsb_;
  // Long enough for a loaded test machine, short enough that a silent machine costs little.
  deps.exchangeTiming.replyTimeout = 600ms;
  deps.timer3Interval = 50ms;
  deps.connectPause = 20ms;
  deps.showMessage = [this](QWidget*, const QString& text, ui::MessageKind) {
    messages_.push_back(text);
  };
  return deps;
}

void WindowOnSimulator::CreateForm(ui::MainFormDependencies deps) {
  form_.reset();
  form_ = std::make_unique<ui::MainWindow>(std::move(deps));
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void WindowOnSimulator::TypeInto(QLineEdit* edit, const QString& text) {
  // Typing over the selection replaces it in one edit, as a user's first key does.
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

bool WindowOnSimulator::Choose(ui::DropDownList* list, const QString& text) {
  list->showPopup();
  if (!QTest::qWaitFor([&] { return list->view()->isVisible(); }, 2000)) return false;
  const int row = list->findText(text, Qt::MatchExactly);
  if (row < 0) {
    list->hidePopup();
    return false;
  }
  // A long entry is wider than the open list; click where the user sees it.
  QWidget* viewport = list->view()->viewport();
  const QRect rect = list->view()->visualRect(list->view()->model()->index(row, 0));
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, rect.center().y()));
  return list->Text() == text;
}

QStringList WindowOnSimulator::ConnectionItems() const {
  QStringList items;
  for (int i = 0; i < List(*form_, "CBConnects")->count(); ++i)
    items << List(*form_, "CBConnects")->itemText(i);
  return items;
}

void WindowOnSimulator::Press(QPushButton* button) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 3000))
      << button->objectName().toStdString() << " stayed disabled";
  QTest::mouseClick(button, Qt::LeftButton);
  WaitForDisplay();
}

void WindowOnSimulator::WaitForDisplay() {
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !Timer(*form_, "Timer1")->Enabled() && !Timer(*form_, "Timer2")->Enabled(); },
      3000));
}

void WindowOnSimulator::Connect() {
  const std::size_t before = messages_.size();
  // The display is taken at Timer1's first tick, a fixed time after the identity query went out
  // (the window holds itself for the connect pause so that the reply is in by then), and the mark
  // offsets at Timer2's tick, a fixed time after their query. Dependencies() shortens the pause
  // to keep the tests fast, and a loaded test machine may answer after a tick, when the display
  // then misses the model or the offsets. So each step here is held, without running the event
  // loop, until the reply it asked for is in (or overdue), as the real pause is meant to.
  const auto untilReplied = [this] {
    const auto bound =
        std::chrono::steady_clock::now() + form_->Exchange().Timing().replyTimeout + 500ms;
    while (form_->Exchange().AwaitingReply() && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(2ms);
  };
  // Connected after the window's own handlers, so each runs once the handler has sent its query.
  const QMetaObject::Connection afterHandler =
      QObject::connect(Button(*form_, "BuConnect"), &QPushButton::clicked, untilReplied);
  const QMetaObject::Connection afterDisplay =
      QObject::connect(Timer(*form_, "Timer1"), &ui::Timer::Tick, untilReplied);
  Press(Button(*form_, "BuConnect"));
  QObject::disconnect(afterHandler);
  QObject::disconnect(afterDisplay);
  ASSERT_EQ(messages_.size(), before) << messages_.back().toStdString();
}

void WindowOnSimulator::WaitForCommands(std::size_t atLeast) {
  // The simulator's thread takes the bytes off the pty on its own time; writes made in a
  // handler have left the window when it returns, but may not have been read yet.
  EXPECT_TRUE(QTest::qWaitFor([&] { return machine_.CommandLog().size() >= atLeast; }, 3000));
  QTest::qWait(50);
}

std::vector<std::string> WindowOnSimulator::TakeCommands(std::size_t atLeast) {
  WaitForCommands(atLeast);
  std::vector<std::string> log = machine_.CommandLog();
  machine_.ClearHistory();
  return log;
}

}  // namespace kolt2::test
