// The main window on Qt: the controls built from the layout table, the three timers, and the
// toolkit-free window (TMainForm_, window/main_form.h) that owns the window's state and holds
// every handler. This class only binds: it routes each control event through the event table
// (window/form_events.h) to a handler here, which hands it to TMainForm_ as it is.
//
// Window thread only, except where a member says otherwise. The controls are held in public fields
// named as in the layout table (and carrying the same Qt objectName), so that tests reach them by
// name. Every handler runs guarded: an exception that leaves it ends that handler and is shown in
// a modal message box with its text, and the window keeps running.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/qt/controls.h"
#include "window/form_events.h"
#include "window/main_form.h"

namespace kolt2 {

class WireTrace;

namespace ui {

class BuiltControls;
class ToolkitControls;

// What the Qt window is built on: the toolkit-free window's dependencies, and the message box,
// ui::ShowModalMessage when left empty.
struct MainFormDependencies : FormDependencies {
  ui::MessagePresenter showMessage;
};

class MainWindow : public QWidget, public window::FormEvents, private window::FormHost {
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

  // A modal message box with one OK button (or the injected presenter). Returns when the user
  // has dismissed it; timers keep firing meanwhile.
  void ShowMessage(const QString& text);

  // ---- handlers: one per control event, each handed to TMainForm_ as it is; the event table
  // routes to these, so that a test can watch which one an event runs ----
  void CBConnectsDropDown() override;
  void CBConnectsChange() override;
  void BuConnectClick() override;
  void TSSettingChange() override;
  void SBForceChange() override;
  void CBOffsetChange() override;
  void BuUpdateClick() override;
  void BuScale1Click() override;
  void BuScale2Click() override;
  void UpDown1ChangingEx(std::int16_t NewValue) override;
  void UpDown2ChangingEx(std::int16_t NewValue) override;
  void BuDOVOVUpdateClick() override;
  void Timer1Timer() override;
  void Timer2Timer() override;
  void Timer3Timer() override;

  // ---- top strip ----
  ui::DropDownList* CBConnects = nullptr;
  QPushButton* BuConnect = nullptr;
  ui::AutoLabel* LaMName = nullptr;
  ui::AutoLabel* LaVer = nullptr;
  ui::PageControl* TSSetting = nullptr;
  QWidget* TabSheet1 = nullptr;  // "Setting"
  QWidget* TabSheet2 = nullptr;  // "Adjust"

  // ---- page "Setting" ----
  ui::AutoLabel* LaLength = nullptr;
  ui::AutoLabel* LaWidth = nullptr;
  ui::AutoLabel* LaForce = nullptr;
  ui::ScrollBar* SBForce = nullptr;
  ui::DropDownList* CBOffset = nullptr;
  ui::DropDownList* CBMedia = nullptr;
  ui::DropDownList* CBWeight = nullptr;
  ui::DropDownList* CBUnroll = nullptr;
  ui::DropDownList* CBAccel = nullptr;
  ui::DropDownList* CBSmooth = nullptr;
  QPushButton* BuUpdate = nullptr;

  // ---- page "Adjust" ----
  QLineEdit* EdTestDraw_X = nullptr;
  QLineEdit* EdTestDraw_Y = nullptr;
  QPushButton* BuScale1 = nullptr;
  QLineEdit* EdMeasure_x = nullptr;
  QLineEdit* EdMeasure_y = nullptr;
  QPushButton* BuScale2 = nullptr;
  ui::AutoLabel* LaDOVOV_X_Offset = nullptr;
  QLineEdit* EdDOVOV_X_Offset = nullptr;
  ui::UpDown* UpDown1 = nullptr;
  ui::AutoLabel* LaDOVOV_Y_Offset = nullptr;
  QLineEdit* EdDOVOV_Y_Offset = nullptr;
  ui::UpDown* UpDown2 = nullptr;
  QPushButton* BuDOVOVUpdate = nullptr;

  // ---- hidden status fields: held for code, never shown ----
  ui::AutoLabel* LaSpeed = nullptr;
  ui::AutoLabel* LaOffset = nullptr;
  ui::AutoLabel* LaAccel = nullptr;
  ui::AutoLabel* LaSmooth = nullptr;
  ui::AutoLabel* LaUnroll = nullptr;
  ui::AutoLabel* LaMedia = nullptr;
  ui::AutoLabel* LaWeight = nullptr;
  ui::AutoLabel* LaXScale = nullptr;
  ui::AutoLabel* LaYScale = nullptr;
  ui::AutoLabel* LaCName = nullptr;
  ui::AutoLabel* LaDate = nullptr;
  ui::AutoLabel* LaTime = nullptr;
  ui::AutoLabel* KRSOFFSET_outputevalue = nullptr;

  // ---- timers, stopped at start ----
  ui::Timer* Timer1 = nullptr;  // status display after a Connect
  ui::Timer* Timer2 = nullptr;  // mark offsets after the status display
  ui::Timer* Timer3 = nullptr;  // re-enables the five action buttons

 private:
  // Window thread: runs the calls that workers queued on the dispatcher.
  Q_INVOKABLE void RunDispatchedCalls();

  // What the handlers ask of the window (window::FormHost).
  void Message(std::string_view text) override;
  void ErrorMessage(std::string_view text) override;
  void After(std::chrono::milliseconds delay, std::function<void()> call) override;
  void ClickConnect() override;

  // Takes the controls that the layout table built into the fields above.
  void BindControls(const ui::BuiltControls& controls);
  // Connects each control's signal to the handler the event table names for it.
  void BindEvents(const ui::BuiltControls& controls);
  template <typename Handler>
  void RunGuarded(Handler&& handler) noexcept;

  ui::MessagePresenter presenter_;
  // The controls as the handlers in window/ see them.
  std::unique_ptr<ui::ToolkitControls> toolkit_;
  std::vector<QMetaObject::Connection> connections_;

  std::unique_ptr<WireTrace> wireLog_;
  // Goes first: it uses the controls above, and its serial event thread hands events to this
  // window.
  std::unique_ptr<TMainForm_> form_;
};

}  // namespace ui
}  // namespace kolt2
