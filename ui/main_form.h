// The main window on Qt: every control of the tool, the three timers, and the exchange state. The
// handlers themselves are window::MainFormHandlers (window/main_form_handlers.h), which name no
// toolkit; each handler here hands its event to them.
//
// Window thread only, except where a member says otherwise. The controls are built from the
// layout table (window/layout.h) and held in public fields named as in that table (and carrying
// the same Qt objectName), so that handlers and tests reach them by name. Each control event
// runs one handler, named control plus event. Every handler runs guarded: an exception that
// leaves it ends that handler and is shown in a modal message box with its text, and the window
// keeps running.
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

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/vendor_usb.h"
#include "exchange/exchange.h"
#include "serial/window_dispatcher.h"
#include "tuning/write_checks.h"
#include "ui/controls.h"
#include "window/main_form_handlers.h"

namespace kolt2 {

namespace ui {
class BuiltControls;
class ToolkitControls;
}  // namespace ui

class TComm;

// What the window is built on. Everything left empty is the real thing: the system's own devices
// and vendor USB library (connections/system_devices.h), and ui::ShowModalMessage. Anything given
// must outlive the window.
struct MainFormDependencies {
  // The vendor USB library; null: the system's own.
  VendorUsb* vendor = nullptr;
  // Where direct USB devices and serial ports are looked up; null: the system's own.
  const os::DeviceSystem* devices = nullptr;
  // Serial device paths listed after the system's serial ports each time the list is rebuilt
  // (the demo lists its simulated cutter this way). Empty in the kolt2 program.
  std::vector<std::string> extraSerialPaths;
  ExchangeTiming exchangeTiming{};
  // The pauses and write bounds of opening a connection and of writing to it.
  OpenTiming openTiming{};
  std::chrono::milliseconds timer1Interval{100};
  std::chrono::milliseconds timer2Interval{100};
  std::chrono::milliseconds timer3Interval{2000};
  // The pause at the end of the Connect handler, taken without running the event loop.
  std::chrono::milliseconds connectPause{200};
  ui::MessagePresenter showMessage;
};

class TMainForm_ : public QWidget, private window::FormHost {
  Q_OBJECT

 public:
  // Builds the controls in their start state, then the exchange state. Raises what the
  // exchange raises when it cannot start its reader.
  explicit TMainForm_(MainFormDependencies deps = {});
  ~TMainForm_() override;
  TMainForm_(const TMainForm_&) = delete;
  TMainForm_& operator=(const TMainForm_&) = delete;

  CommandExchange& Exchange() { return *exchange_; }
  // The kind of connection the list's choice names; DirectUsb when the window is created.
  ConnectionKind GetConnectionKind() const;

  // The serial port component: device name "Com1", all nine line events monitored, its events
  // delivered through Dispatcher(). Opened and closed by the Connect handler only.
  TComm& Comm1() { return *comm1_; }

  // Hands calls from worker threads (the serial component's event thread) to this window's
  // thread. Each queued call runs from the Qt event loop, guarded like a handler. A worker that
  // uses it must be stopped before the window is destroyed.
  WindowDispatcher& Dispatcher() { return *dispatcher_; }

  // A modal message box with one OK button (or the injected presenter). Returns when the user
  // has dismissed it; timers keep firing meanwhile.
  void ShowMessage(const QString& text);

  // ---- handlers: one per control event; each runs guarded on the window thread ----
  virtual void CBConnectsDropDown();
  virtual void CBConnectsChange();
  virtual void BuConnectClick();
  virtual void TSSettingChange();
  virtual void SBForceChange();
  virtual void CBOffsetChange();
  virtual void BuUpdateClick();
  virtual void BuScale1Click();
  virtual void BuScale2Click();
  virtual void UpDown1ChangingEx(std::int16_t NewValue);
  virtual void UpDown2ChangingEx(std::int16_t NewValue);
  virtual void BuDOVOVUpdateClick();
  virtual void Timer1Timer();
  virtual void Timer2Timer();
  virtual void Timer3Timer();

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
  void BindEvents();

  // Connects signal to a handler that runs guarded.
  template <typename Sender, typename Signal>
  void On(Sender* sender, Signal signal, void (TMainForm_::*handler)());
  template <typename Handler>
  void RunGuarded(Handler&& handler) noexcept;

  ui::MessagePresenter presenter_;
  // The controls as the handlers in window/ see them.
  std::unique_ptr<ui::ToolkitControls> toolkit_;
  std::vector<QMetaObject::Connection> connections_;

  // Declaration order is destruction order reversed: the dispatcher outlives the serial
  // component's event thread that posts through it, and the component and the vendor library
  // outlive the exchange, whose attached transport talks to one of them.
  std::unique_ptr<WindowDispatcher> dispatcher_;
  std::unique_ptr<TComm> comm1_;
  std::unique_ptr<os::DeviceSystem> ownDevices_;  // when none was given
  const os::DeviceSystem* devices_ = nullptr;
  std::unique_ptr<CUsbIF> usbIf_;
  std::unique_ptr<VendorUsb> ownVendor_;  // when none was given
  VendorUsb* vendor_ = nullptr;
  // Listens to the exchange for as long as the exchange lives (ui/wire_log.h).
  std::unique_ptr<WireTrace> wireLog_;
  std::unique_ptr<CommandExchange> exchange_;
  // Goes first: the handlers use everything above.
  std::unique_ptr<window::MainFormHandlers> handlers_;
};

}  // namespace kolt2
