// The main window on Win32: a top-level window of its own class, captioned as the layout table
// says, with a fixed client area, built from the table (ui/win32/controls.h). Its window
// procedure routes each control event to the handler it runs, guarded: an exception that leaves
// a handler ends that handler and is shown in a message box with its text.
//
// The serial component's event thread hands its events over with a private message posted to
// this window (its WindowDispatcher's notify); the window procedure runs the queued calls, and the
// worker waits until they ran, as a SendMessage would, without the worker itself entering the
// window's message handling.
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
#include "window/main_form_handlers.h"

namespace kolt2 {

class CommandExchange;
class CUsbIF;
class TComm;
class VendorUsb;
class WindowDispatcher;
namespace os {
class DeviceSystem;
}

namespace ui::win32 {

class MainWindow final : private EventSink, private window::FormHost {
 public:
  // Creates the window with its controls in their start state, then the window's own state, and
  // shows it. Raises std::runtime_error when the system refuses the window or a control, and what
  // the exchange raises when it cannot start its reader.
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const { return handle_; }

  // Runs the window's message loop until the window is closed; returns the exit code.
  int Run();

 private:
  static LRESULT CALLBACK FormProcedure(HWND handle, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PageProcedure(HWND handle, UINT message, WPARAM w, LPARAM l);
  static void RegisterClasses();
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

  // Declaration order is destruction order reversed: the dispatcher outlives the serial
  // component's event thread that posts through it, and the component and the vendor library
  // outlive the exchange, whose attached transport talks to one of them.
  std::unique_ptr<WindowDispatcher> dispatcher_;
  std::unique_ptr<TComm> comm1_;
  std::unique_ptr<os::DeviceSystem> devices_;
  std::unique_ptr<CUsbIF> usbIf_;
  std::unique_ptr<VendorUsb> vendor_;
  std::unique_ptr<CommandExchange> exchange_;
  std::unique_ptr<window::MainFormHandlers> handlers_;
};

}  // namespace ui::win32
}  // namespace kolt2
