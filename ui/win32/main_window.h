// The main window on Win32: a top-level window of its own class, captioned as the layout table
// says, with a fixed client area, built from the table (ui/win32/form_builder.h).
//
// The window's state and handlers are TMainForm_ (window/main_form.h); this class only builds
// the controls, hands their events to TMainForm_::Raise, which runs the handler that the event
// table names, guarded, as the Qt window does; and it offers the message box and the delayed
// calls. The serial component's event thread hands its events over with a private message posted
// to this window (TMainForm_'s notifyWindowThread); the window procedure runs the queued calls,
// and the worker waits until they ran, as a SendMessage would, without the worker itself entering
// the window's message handling. A WM_CLOSE that comes while a handler runs (its message box
// open) is carried out once the handler has returned.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "ui/win32/form_builder.h"
#include "window/form_events.h"
#include "window/main_form.h"

namespace kolt2::ui::win32 {

class MainWindow final : private window::EventSink, private window::FormHost {
 public:
  // Creates the window with its controls in their start state, then the window's own state
  // (TMainForm_ on deps), and shows it. Raises std::runtime_error when the system refuses the
  // window or a control, and what the exchange raises when it cannot start its reader.
  explicit MainWindow(FormDependencies deps = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const { return handle_; }
  // The window's state and handlers, until the window closes.
  TMainForm_& Form() { return *form_; }

  // Runs the window's message loop until the window is closed; returns the exit code.
  int Run();

 private:
  static LRESULT CALLBACK FormProcedure(HWND handle, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PageProcedure(HWND handle, UINT message, WPARAM w, LPARAM l);
  static void RegisterClasses();
  void Build(FormDependencies deps);
  // The messages of the window and of its pages. True when handled, with the result in result.
  bool Handle(HWND from, UINT message, WPARAM w, LPARAM l, LRESULT& result);
  void Close();

  // window::EventSink: a control's event, for TMainForm_ to route.
  void Raise(std::string_view control, ControlEvent event, int value) override;

  // window::FormHost.
  void Message(std::string_view text) override;
  void ErrorMessage(std::string_view text) override;
  void After(std::chrono::milliseconds delay, std::function<void()> call) override;
  void CloseLater() override;

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  bool closing_ = false;
  std::unique_ptr<BuiltWindow> built_;
  // FormHost::After: one-shot timers by id.
  std::map<UINT_PTR, std::function<void()>> later_;
  UINT_PTR nextLater_ = 1000;

  // The window's state and handlers; goes before the controls it uses.
  std::unique_ptr<TMainForm_> form_;
};

}  // namespace kolt2::ui::win32
