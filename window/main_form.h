// The main window without its toolkit: the state the window owns for the life of the process
// (the serial port component, the USB enumerator, the vendor library, the command exchange, the
// connection list's entries) and the handlers, written against the toolkit interface. A toolkit
// back-end builds the controls from the layout table (window/layout.h), which binds them into
// FormControls, and reports each control event to Raise, which runs the handler that the event
// table (window/form_events.h) names.
//
// Window thread only, except where a member says otherwise. Every handler runs guarded: an
// exception that leaves one ends that handler and is shown in a modal message box with its text,
// and the window keeps running. A request to close the window waits until no handler runs.
//
// Every message the handlers show is put into the window's language (FormDependencies::
// translation) here, so a back-end shows the texts it is given as they are.
#pragma once

#include <chrono>
#include <cstdint>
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
#include "window/layout.h"
#include "window/translation.h"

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
  // firing meanwhile, and other events may reach the window.
  virtual void Message(std::string_view text) = 0;
  // The same box for the text of an error that ended a handler.
  virtual void ErrorMessage(std::string_view text) = 0;
  // Runs call on the window thread once delay has passed; nothing, when the window is destroyed
  // before.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> call) = 0;
  // Asks the window again to close, from the window's own queue of events, as a close request
  // from the user would: the request that TMainForm_::AcceptClose held back while a handler ran.
  // Called just after that handler has returned, so the window must not close within this call.
  virtual void CloseLater() = 0;
};

// Called with each route just before its handler runs, within the handler's guard: what it raises
// ends the handler as the handler's own error would. For tests that watch the routing.
using RouteObserver = std::function<void(const EventRoute& route, std::int16_t value)>;

}  // namespace window

// What the window is built on, whatever toolkit draws it. Everything left empty is the real thing:
// the system's own devices and vendor USB library (connections/system_devices.h). Anything given
// must outlive the window. The back-end makes the timers with the intervals.
struct FormDependencies : window::TimerIntervals {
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
  // The pause at the end of the Connect handler, taken without handling any event.
  std::chrono::milliseconds connectPause{200};
  // The language of the window's captions and messages; English unless the program chooses the
  // user's (window::Translation::ForUser). The back-end builds from
  // window::MainFormLayout(translation).
  window::Translation translation;
};

class TMainForm_ final {
 public:
  // Creates the window's own state after its controls, in the order the window has always made
  // it: the serial port component, the devices, the USB enumerator, the vendor library, then the
  // exchange with its reader. notifyWindowThread is called from the serial component's event
  // thread whenever it hands the window a call; the back-end must then have RunDispatchedCalls()
  // run on the window thread soon, and must not wait for the window thread itself. Raises what
  // the exchange raises when it cannot start its reader.
  TMainForm_(const window::FormControls& controls, window::FormHost& host, FormDependencies deps,
             std::function<void()> notifyWindowThread);
  // Stops the timers, and closes the serial port: its event thread hands events to this window and
  // must end while the window and its dispatcher still stand. The back-end routes no event here
  // any more before it destroys this, and never destroys it while a handler runs (AcceptClose).
  ~TMainForm_();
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

  // ---- how a back-end runs the handlers ----

  // Runs the handler that the event table names for this event of the named control, guarded;
  // an event that the table routes nowhere runs nothing, and so does every event once the window
  // has accepted to close. value: the position a Step leads to.
  void Raise(std::string_view control, window::ControlEvent event, std::int16_t value = 0);
  // Runs the calls that the event thread handed over, guarded like a handler.
  void RunDispatchedCalls();
  // A request to close the window, wherever it comes from: the close box, Alt+F4, the system
  // menu, the session, another program. True: the window may close now; the timers are stopped,
  // and from now on no event runs a handler. False while a handler runs, the message box it shows
  // included (timers' ticks and the event thread's calls that run within that box count too): the
  // request is kept, and once the outermost handler has returned the window is asked again
  // through FormHost::CloseLater, so that it closes after the handler and never under it.
  bool AcceptClose();
  void ObserveRoutes(window::RouteObserver observer) { observer_ = std::move(observer); }

  // ---- the handlers: one per control event, named control plus event ----

  void CBConnectsDropDown();
  void CBConnectsChange();
  void BuConnectClick();
  void TSSettingChange();
  void SBForceChange();
  void CBOffsetChange();
  void BuUpdateClick();
  void BuScale1Click();
  void BuScale2Click();
  void UpDown1ChangingEx(std::int16_t NewValue);
  void UpDown2ChangingEx(std::int16_t NewValue);
  void BuDOVOVUpdateClick();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();

 private:
  // Runs call as every handler runs: counted as running, which holds a close request back, and
  // guarded.
  template <typename Call>
  void Guarded(Call&& call) noexcept;
  // The route's handler, after the observer; within a guard.
  void Run(const window::EventRoute& route, std::int16_t value = 0);
  void StopTimers();
  // What the list shows now, as the connection rules take it.
  ConnectionChoice CurrentChoice() const;
  // Raises the failure of the last query once its reply has been dealt with, if it failed.
  void RaiseSettledReplyFailure();
  // Raises the failure of the last query if it failed or is overdue; otherwise the time its
  // reply is still awaited (zero when it is not).
  std::chrono::milliseconds TimeLeftForReply();
  // After an action has attempted all its writes: one message when any of them did not go
  // through. Returns true when all did.
  bool ReportWrites(TuningAction action, std::span<const WriteResult> results);
  // Shows a message in the window's language, with a further line of detail when there is one.
  void Show(const Message& message, const Message& detail = {});

  const window::FormControls controls_;
  window::FormHost& host_;
  const window::Translation translation_;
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

  window::RouteObserver observer_;
  // Handlers running now, nested ones (a timer's tick within a handler's message box) included.
  int running_ = 0;
  // A close request came while a handler ran.
  bool closeWanted_ = false;
  // The window has accepted to close.
  bool closed_ = false;
};

}  // namespace kolt2
