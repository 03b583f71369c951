// The main window on Qt: the controls and timers built from the layout table, and the
// toolkit-free window (TMainForm_, window/main_form.h) that owns the window's state and holds
// every handler. This class only builds and binds: each control reports its events to
// TMainForm_::Raise, which runs the handler that the event table names, as the Win32 window does.
//
// Window thread only, except where a member says otherwise. Tests and the demo reach the
// controls by their names in the layout table, which each control carries as its objectName.
// Every handler runs guarded: an exception that leaves it ends that handler and is shown in a
// modal message box with its text, and the window keeps running. A close that comes while a
// handler runs (its message box open) is carried out once the handler has returned.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/qt/controls.h"
#include "window/form_events.h"
#include "window/main_form.h"

namespace kolt2 {

class WireTrace;

namespace ui {

class BuiltControls;

// What the Qt window is built on: the toolkit-free window's dependencies, and the message box,
// ui::ShowModalMessage when left empty.
struct MainFormDependencies : FormDependencies {
  ui::MessagePresenter showMessage;
};

class MainWindow : public QWidget, private window::EventSink, private window::FormHost {
  Q_OBJECT

 public:
  // Builds the controls in their start state, then the window's own state (TMainForm_). Raises
  // what the exchange raises when it cannot start its reader.
  explicit MainWindow(MainFormDependencies deps = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The toolkit-free window, and the parts of it that tests and the demo reach.
  TMainForm_& Form() { return *form_; }
  CommandExchange& Exchange() { return form_->Exchange(); }
  ConnectionKind GetConnectionKind() const { return form_->GetConnectionKind(); }
  TComm& Comm1() { return form_->Comm1(); }
  // Each call handed over runs from the Qt event loop, guarded like a handler.
  WindowDispatcher& Dispatcher() { return form_->Dispatcher(); }

 protected:
  // Closes only when no handler runs; otherwise once the handler has returned.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Window thread: runs the calls that workers queued on the dispatcher.
  Q_INVOKABLE void RunDispatchedCalls();

  // window::EventSink: a control's event, for TMainForm_ to route.
  void Raise(std::string_view control, window::ControlEvent event, int value) override;

  // What the handlers ask of the window (window::FormHost).
  void Message(std::string_view text) override;
  void ErrorMessage(std::string_view text) override;
  void After(std::chrono::milliseconds delay, std::function<void()> call) override;
  void CloseLater() override;

  ui::MessagePresenter presenter_;
  std::unique_ptr<BuiltControls> built_;
  std::unique_ptr<WireTrace> wireLog_;
  // Goes first: it uses the controls above, and its serial event thread hands events to this
  // window.
  std::unique_ptr<TMainForm_> form_;
};

}  // namespace ui
}  // namespace kolt2
