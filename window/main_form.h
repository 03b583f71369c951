// The main window without its toolkit: the state the window owns for the life of the process
// (the serial port component, the USB enumerator, the vendor library, the command exchange, the
// connection list's entries) and the handlers, written against the toolkit interface. A toolkit
// back-end builds the controls from the layout table, gives them to TMainForm_ through
// FormControls, and routes each control event to its handler through window/form_events.h.
//
// Window thread only, except where a member says otherwise. A back-end runs each handler guarded
// (RunGuarded below): an exception that leaves one ends that handler and is shown in a modal
// message box with its text, and the window keeps running.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "exchange/exchange.h"
#include "serial/window_dispatcher.h"
#include "tuning/write_checks.h"
#include "window/form_controls.h"
#include "window/form_events.h"

namespace kolt2 {

class CUsbIF;
class TComm;
class VendorUsb;
namespace os {
class DeviceSystem;
}

namespace window {

// What the handlers need of the window beyond its controls.
class FormHost {
 public:
  virtual ~FormHost() = default;
  // A modal message box with one OK button; returns once the user has dismissed it. Timers keep
  // firing meanwhile.
  virtual void Message(std::string_view text) = 0;
  // The same box for the text of an error that ended a handler.
  virtual void ErrorMessage(std::string_view text) = 0;
  // Runs call on the window thread once delay has passed, guarded like a handler.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> call) = 0;
  // Runs the Connect handler as the window routes a click on "Connect".
  virtual void ClickConnect() = 0;
};

// Runs a handler as the window runs every one: an exception that leaves it ends that handler and
// is shown in an error box with its text, and the window goes on.
template <typename Handler>
void RunGuarded(FormHost& host, Handler&& handler) noexcept {
  std::string failure;
  try {
    handler();
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "An unexpected error ended the action.";
  }
  try {
    host.ErrorMessage(failure);
  } catch (...) {
    // Nothing is left to report the failure with; the window goes on regardless.
  }
}

}  // namespace window

// What the window is built on, whatever toolkit draws it. Everything left empty is the real thing:
// the system's own devices and vendor USB library (connections/system_devices.h). Anything given
// must outlive the window.
struct FormDependencies {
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
  // The timers' intervals; the back-end makes its timers with them.
  std::chrono::milliseconds timer1Interval{100};
  std::chrono::milliseconds timer2Interval{100};
  std::chrono::milliseconds timer3Interval{2000};
  // The pause at the end of the Connect handler, taken without handling any event.
  std::chrono::milliseconds connectPause{200};
};

class TMainForm_ final : public window::FormEvents {
 public:
  // Creates the window's own state after its controls, in the order the window has always made
  // it: the serial port component, the devices, the USB enumerator, the vendor library, then the
  // exchange with its reader. notifyWindowThread is called from the serial component's event
  // thread whenever it hands the window a call; the back-end must then have RunDispatchedCalls()
  // run on the window thread soon, and must not wait for the window thread itself. Raises what
  // the exchange raises when it cannot start its reader.
  TMainForm_(const window::FormControls& controls, window::FormHost& host, FormDependencies deps,
             std::function<void()> notifyWindowThread);
  // Closes the serial port first: its event thread hands events to this window and must end
  // while the window and its dispatcher still stand. The back-end stops its timers and routes no
  // event here any more before it destroys this.
  ~TMainForm_() override;
  TMainForm_(const TMainForm_&) = delete;
  TMainForm_& operator=(const TMainForm_&) = delete;

  CommandExchange& Exchange() { return *exchange_; }
  // The serial port component: device name "Com1", all nine line events monitored, its events
  // delivered through Dispatcher(). Opened and closed by the Connect handler only.
  TComm& Comm1() { return *comm1_; }
  // Hands calls from the serial component's event thread to the window thread (see
  // notifyWindowThread above). A worker that uses it must be stopped before the window goes.
  WindowDispatcher& Dispatcher() { return *dispatcher_; }
  // The kind of connection the list's choice names; DirectUsb at start.
  ConnectionKind GetConnectionKind() const { return connectionKind_; }

  // Window thread: runs the calls that the event thread handed over, guarded like a handler.
  void RunDispatchedCalls();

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

 private:
  // What the list shows now, as the connection rules take it.
  ConnectionChoice CurrentChoice() const;
  // Raises the failure of the last query once its reply has been dealt with, if it failed.
  void RaiseSettledReplyFailure();
  // After an action has attempted all its writes: one message when any of them did not go
  // through. Returns true when all did.
  bool ReportWrites(TuningAction action, std::span<const WriteResult> results);

  const window::FormControls controls_;
  window::FormHost& host_;
  const std::vector<std::string> extraSerialPaths_;
  const OpenTiming openTiming_;
  const std::chrono::milliseconds connectPause_;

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
  std::unique_ptr<CommandExchange> exchange_;

  std::vector<ConnectionEntry> entries_;
  ConnectionKind connectionKind_ = ConnectionKind::DirectUsb;
};

}  // namespace kolt2
