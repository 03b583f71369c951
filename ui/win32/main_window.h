// The main window on Win32: a top-level window of its own class, captioned as the layout table
// says, with a fixed client area, built from the table (ui/win32/controls.h). Its window
// procedure routes each control event to the handler it runs, guarded: an exception that leaves
// a handler ends that handler and is shown in a message box with its text.
//
// The window's state and handlers are TMainForm_ (window/main_form.h); this class only builds
// the controls, routes their events through the event table, and offers the message box and the
// timers. The serial component's event thread hands its events over with a private message
// posted to this window (TMainForm_'s notifyWindowThread); the window procedure runs the queued
// calls, and the worker waits until they ran, as a SendMessage would, without the worker itself
// entering the window's message handling.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "ui/win32/controls.h"
#include "window/main_form.h"

namespace kolt2::ui::win32 {

class MainWindow final : private EventSink, private window::FormHost {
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

  // EventSink: routes a control event to its handler, guarded.
  void Raise(std::string_view control, ControlEvent event, int value) override;

  // window::FormHost.
  void Message(std::string_view text) override;
  void ErrorMessage(std::string_view text) override;
  void After(std::chrono::milliseconds delay, std::function<void()> call) override;
  void ClickConnect() override;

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
