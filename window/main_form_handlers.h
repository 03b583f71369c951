// The window's handlers, written against the toolkit interface: one per control event, named
// control plus event, as a back-end routes the events to them. Window thread only. A back-end
// runs each of them guarded: an exception that leaves one ends that handler and is shown in a
// modal message box with its text.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "tuning/write_checks.h"
#include "window/form_controls.h"

namespace kolt2 {

class CommandExchange;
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

// The window's own state that the handlers use; all of it outlives the handlers.
struct FormParts {
  CommandExchange& exchange;
  TComm& comm1;
  CUsbIF& usbIf;
  VendorUsb& vendor;
  const os::DeviceSystem& devices;
  // Serial device paths listed after the system's serial ports each time the list is rebuilt.
  std::vector<std::string> extraSerialPaths;
  OpenTiming openTiming;
  // The pause at the end of the Connect handler, taken without handling any event.
  std::chrono::milliseconds connectPause;
};

class MainFormHandlers {
 public:
  MainFormHandlers(const FormControls& controls, FormHost& host, FormParts parts);

  // The kind of connection the list's choice names; DirectUsb at start.
  ConnectionKind GetConnectionKind() const { return connectionKind_; }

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
  // What the list shows now, as the connection rules take it.
  ConnectionChoice CurrentChoice() const;
  // Raises the failure of the last query once its reply has been dealt with, if it failed.
  void RaiseSettledReplyFailure();
  // After an action has attempted all its writes: one message when any of them did not go
  // through. Returns true when all did.
  bool ReportWrites(TuningAction action, std::span<const WriteResult> results);

  const FormControls controls_;
  FormHost& host_;
  FormParts parts_;
  std::vector<ConnectionEntry> entries_;
  ConnectionKind connectionKind_ = ConnectionKind::DirectUsb;
};

}  // namespace window
}  // namespace kolt2
