// The window's native Win32 controls, built with CreateWindowExA from the layout table
// (window/layout.h), and the toolkit interface (window/toolkit.h) over them.
//
// Each control reports what the user did with it as a ControlEvent to the window's EventSink;
// the window runs the handler that the event table (window/form_events.h) names, if any.
//
// Control ids are 100 + the row's index in the table (above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape), so that a row's control can be found from outside. The
// contract rules of window/toolkit.h hold here as follows:
//  * DropDownList: a COMBOBOX with CBS_DROPDOWN. Code that sets the items or the index raises no
//    event (the control drops the notifications that its own calls cause); the user's choice
//    (CBN_SELCHANGE) and typing (CBN_EDITCHANGE) raise Change; CBN_DROPDOWN raises DropDown.
//    Typed text that equals an item ignoring letter case names that item, unless the list is
//    told that typed text never does.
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

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/form_controls.h"
#include "window/form_events.h"
#include "window/layout.h"

namespace kolt2::ui::win32 {

using window::ControlEvent;

// Where the controls report events; the window routes them to the handlers.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Raise(std::string_view control, ControlEvent event, int value) = 0;
};

class TimerControl;

// One control of the table, created.
class Control {
 public:
  Control(const window::ControlRow& row, HWND handle, EventSink& sink)
      : row_(row), handle_(handle), sink_(sink) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const window::ControlRow& Row() const { return row_; }
  HWND Handle() const { return handle_; }

  // The notification codes that the control's parent received for it; the control raises its
  // events from them. Returns what the parent's window procedure returns.
  virtual void OnCommand(int /*code*/) {}
  virtual LRESULT OnNotify(const NMHDR& /*header*/) { return 0; }
  virtual void OnScroll(int /*request*/) {}

 protected:
  void Raise(ControlEvent event, int value = 0) { sink_.Raise(row_.name, event, value); }

 private:
  const window::ControlRow row_;
  const HWND handle_;
  EventSink& sink_;
};

// The interval of each of the window's three timers.
struct TimerIntervals {
  unsigned timer1Ms = 100;
  unsigned timer2Ms = 100;
  unsigned timer3Ms = 2000;
};

// The window's controls and timers, made from the layout table.
class BuiltWindow {
 public:
  // Creates every control of layout on form, in table order, in font, then orders them for the
  // keyboard as the table's tab order says. Pages are children of form laid over their page
  // control, of the window class pageClass (whose procedure hands control messages to form's).
  BuiltWindow(HWND form, const window::FormLayout& layout, HFONT font, const char* pageClass,
              const TimerIntervals& intervals, EventSink& sink);
  ~BuiltWindow();
  BuiltWindow(const BuiltWindow&) = delete;
  BuiltWindow& operator=(const BuiltWindow&) = delete;

  // The control that sent a WM_COMMAND, WM_NOTIFY or WM_HSCROLL; null for another window.
  Control* FromHandle(HWND handle) const;
  // The control of that name; null when the table has none.
  Control* Find(std::string_view name) const;
  // Handles what a control sends its parent (the window or a page): WM_COMMAND, WM_NOTIFY and
  // WM_HSCROLL become the control's events, WM_CTLCOLORSTATIC gives a label its colours. False
  // for other messages and for windows that are none of the table's controls.
  bool Route(UINT message, WPARAM w, LPARAM l, LRESULT& result) const;

  // The timers (SetTimer ids from 1): fired by WM_TIMER with that id.
  void OnTimer(UINT_PTR id);

  // The controls as the handlers see them (window/toolkit.h).
  const window::FormControls& Controls() const { return controls_; }

  // Keyboard focus to the first control of the tab order that takes it.
  void FocusFirst() const;
  // The control that Tab (or Shift+Tab: backwards) moves the focus to from focus, in the table's
  // tab order, skipping controls that are hidden, disabled or on a hidden page; null for none.
  HWND NextStop(HWND focus, bool backwards) const;

 private:
  void Create(const window::ControlRow& row);
  HWND ParentOf(const window::ControlRow& row) const;
  void OrderForKeyboard();
  std::vector<const Control*> Stops() const;
  void BindControls();
  template <typename Kind>
  Kind* Get(std::string_view name) const;

  const HWND form_;
  const HFONT font_;
  const char* const pageClass_;
  EventSink& sink_;
  std::vector<std::unique_ptr<Control>> owned_;
  std::map<std::string, Control*, std::less<>> byName_;
  std::map<HWND, Control*> byHandle_;
  // The labels of no size that name edits and lists for accessibility tools, by the control
  // they name.
  std::map<HWND, HWND> namingLabels_;
  std::vector<std::unique_ptr<TimerControl>> timers_;
  // The labels with a background of their own: its brush and colour.
  std::map<HWND, std::pair<HBRUSH, COLORREF>> brushes_;
  window::FormControls controls_;
};

// Text of a window as the A functions give it.
std::string WindowText(HWND handle);

}  // namespace kolt2::ui::win32
