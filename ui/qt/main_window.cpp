#include "ui/qt/main_window.h"

#include <QCloseEvent>
#include <QTimer>
#include <utility>

#include "ui/qt/form_builder.h"
#include "ui/qt/wire_log.h"
#include "window/layout.h"

namespace kolt2::ui {

MainWindow::MainWindow(MainFormDependencies deps)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      presenter_(deps.showMessage ? std::move(deps.showMessage)
                                  : ui::MessagePresenter(&ui::ShowModalMessage)) {
  built_ = std::make_unique<BuiltControls>(
      BuildForm(*this, window::MainFormLayout(), deps, static_cast<window::EventSink&>(*this)));
  // The window's own state comes after its controls, as the exchange may raise. Until it stands,
  // no event reaches a handler.
  form_ = std::make_unique<TMainForm_>(
      built_->Controls(), static_cast<window::FormHost&>(*this), std::move(deps), [this] {
        // Worker thread: the window thread's event loop runs the queued calls. Posted by name,
        // so that nothing the worker wrote travels in the event except what Qt itself reads (a
        // functor would be written here and read by our code there, across a lock that
        // ThreadSanitizer cannot see inside Qt).
        QMetaObject::invokeMethod(this, "RunDispatchedCalls", Qt::QueuedConnection);
      });
  // What crosses the wire goes to the logging category kolt2.wire, off unless a rule turns it on.
  wireLog_ = std::make_unique<ui::WireLog>();
  form_->Exchange().SetWireTrace(wireLog_.get());
}

MainWindow::~MainWindow() {
  // Deleting the children below can still raise signals; no handler may run on a window that is
  // half gone.
  built_->Silence();
  // Stops the timers, and the port's event thread, which hands its events to this window, while
  // the controls and this window still stand.
  form_.reset();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (form_ && !form_->AcceptClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::RunDispatchedCalls() {
  form_->RunDispatchedCalls();
}

void MainWindow::Raise(std::string_view control, window::ControlEvent event, int value) {
  if (form_) form_->Raise(control, event, static_cast<std::int16_t>(value));
}

// ---- what the handlers ask of the window ----

void MainWindow::Message(std::string_view text) {
  presenter_(this, FromUtf8(text), ui::MessageKind::Information);
}

void MainWindow::ErrorMessage(std::string_view text) {
  presenter_(this, FromUtf8(text), ui::MessageKind::Error);
}

void MainWindow::After(std::chrono::milliseconds delay, std::function<void()> call) {
  QTimer::singleShot(delay, this, std::move(call));
}

void MainWindow::CloseLater() {
  QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace kolt2::ui
