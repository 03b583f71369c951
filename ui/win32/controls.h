// The window's native Win32 controls, one source file per kind (label.cpp, button.cpp, ...), as
// the Qt back-end has them (ui/qt/): how each kind is made from its row of the layout table, and
// the wrapper that turns its notifications into events and implements its side of the toolkit
// interface (window/toolkit.h). The table of kinds, with each one's window class and styles, is
// form_builder.cpp's.
//
// Each control reports what the user did with it as a ControlEvent to the window's EventSink
// (window/form_events.h); the window runs the handler that the event table names, if any. The
// contract rules of window/toolkit.h hold here as follows:
//  * DropDownList: a COMBOBOX with CBS_DROPDOWN. Code that sets the items or the index raises no
//    event (the control drops the notifications that its own calls cause); the user's choice
//    (CBN_SELCHANGE) and typing (CBN_EDITCHANGE) raise Change; CBN_DROPDOWN raises DropDown.
//    Typed text that equals an item ignoring letter case names that item, unless the row says
//    that typed text never does.
//  * ScrollBar: a SCROLLBAR with SBS_HORZ; every change of position raises Change, the user's
//    (WM_HSCROLL) and code's, including the move that a lowered maximum forces.
//  * UpDown: msctls_updown32, vertical, no buddy, no wrap-around. UDN_DELTAPOS raises Step with
//    the position the step leads to (even beyond the range; the position itself stays in it).
//  * PageControl: SysTabControl32 whose pages are child windows of the main window laid over the
//    tabs' display area; TCN_SELCHANGE (the user only) shows the chosen page and raises
//    PageChange.
//  * Timer: SetTimer on the main window; Start leaves a running timer alone.
//  * Labels: STATIC controls with SS_NOPREFIX (texts are shown literally) that size themselves
//    to their text in the window's font.
//
// Everything here lives on the window thread.
#pragma once

#include <windows.h>
// The common controls (spinner, tabs) and their messages, which need windows.h first.
#include <commctrl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "window/form_events.h"
#include "window/layout.h"
#include "window/toolkit.h"

namespace kolt2::ui::win32 {

using window::ControlEvent;

// One control of the table, created.
class ControlWindow {
 public:
  ControlWindow(const window::ControlRow& row, HWND handle, window::EventSink& sink)
      : row_(row), handle_(handle), sink_(sink) {}
  virtual ~ControlWindow() = default;
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  const window::ControlRow& Row() const { return row_; }
  HWND Handle() const { return handle_; }

  // Once every control of the table stands.
  virtual void Settle() {}
  // The notification codes that the control's parent received for it; the control raises its
  // events from them. Returns what the parent's window procedure returns.
  virtual void OnCommand(int /*code*/) {}
  virtual LRESULT OnNotify(const NMHDR& /*header*/) { return 0; }
  virtual void OnScroll(int /*request*/) {}
  // WM_CTLCOLORSTATIC: the colours to draw the control in, and the brush for its background as
  // result. False: the system's own.
  virtual bool OnColor(HDC /*dc*/, LRESULT& /*result*/) { return false; }

 protected:
  void Raise(ControlEvent event, int value = 0) { sink_.Raise(row_.name, event, value); }

 private:
  const window::ControlRow row_;
  const HWND handle_;
  window::EventSink& sink_;
};

// The window about to be made for a row: what the row gives, as each kind shapes it.
struct Creating {
  std::string text;
  // In the parent's client coordinates.
  RECT box{};
  DWORD style = 0;
  DWORD exStyle = 0;
};

// What the wrappers are made with. container: the control of the row's parent in the table (the
// page control, for a page), null for the window.
struct Making {
  HFONT font;
  window::EventSink& sink;
  ControlWindow* container;
  const Creating& created;
};

// The wrappers, one per kind, and the kinds that shape their window beyond the row's box and
// caption.
std::unique_ptr<ControlWindow> WrapLabel(const window::ControlRow& row, HWND handle,
                                         const Making& m);
std::unique_ptr<ControlWindow> WrapButton(const window::ControlRow& row, HWND handle,
                                          const Making& m);
std::unique_ptr<ControlWindow> WrapEdit(const window::ControlRow& row, HWND handle,
                                        const Making& m);
void ShapeEdit(const window::ControlRow& row, Creating& creating, ControlWindow* container);
std::unique_ptr<ControlWindow> WrapDropDownList(const window::ControlRow& row, HWND handle,
                                                const Making& m);
void ShapeDropDownList(const window::ControlRow& row, Creating& creating, ControlWindow* container);
std::unique_ptr<ControlWindow> WrapScrollBar(const window::ControlRow& row, HWND handle,
                                             const Making& m);
std::unique_ptr<ControlWindow> WrapUpDown(const window::ControlRow& row, HWND handle,
                                          const Making& m);
std::unique_ptr<ControlWindow> WrapPageControl(const window::ControlRow& row, HWND handle,
                                               const Making& m);
// A page: a plain child window of the window class the window registered for pages, laid over
// its page control's display area; its controls are its children.
std::unique_ptr<ControlWindow> WrapPage(const window::ControlRow& row, HWND handle,
                                        const Making& m);
void ShapePage(const window::ControlRow& row, Creating& creating, ControlWindow* container);
// Controls that draw no text of their own carry their name as their window text, which is what
// accessibility tools call them.
void ShapeNamedByText(const window::ControlRow& row, Creating& creating, ControlWindow* container);

// A timer: SetTimer on owner with id. Start leaves a running timer alone, and a WM_TIMER that was
// queued before Stop is not a tick.
class TimerControl final : public window::Timer {
 public:
  TimerControl(const window::TimerRow& row, HWND owner, UINT_PTR id,
               std::chrono::milliseconds interval, window::EventSink& sink);
  ~TimerControl() override;
  TimerControl(const TimerControl&) = delete;
  TimerControl& operator=(const TimerControl&) = delete;

  UINT_PTR Id() const { return id_; }
  void Start() override;
  void Stop() override;
  // WM_TIMER with the timer's id: raises Tick while running.
  void Fire();

 private:
  const std::string_view name_;
  const HWND owner_;
  const UINT_PTR id_;
  const UINT intervalMs_;
  window::EventSink& sink_;
  bool running_ = false;
};

// A modal message box with one OK button over owner; an error's box carries the error icon.
// Returns once it has been dismissed; its own message loop keeps the window's timers firing.
void ShowMessage(HWND owner, std::string_view text, bool error);

// Where text crosses between the controls and the handlers: the window text of a control, and
// setting it.
std::string WindowText(HWND handle);
void SetText(HWND handle, std::string_view text);

}  // namespace kolt2::ui::win32
