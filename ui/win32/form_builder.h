// Builds the window's native Win32 controls from its layout table (window/layout.h), each made as
// the table of kinds in form_builder.cpp says (window class, styles, wrapper), in table order, in
// the window's font; then the timers, and the keyboard order that the table's tab order gives.
// Each row's control is bound into FormControls and reports its events to the sink.
//
// Control ids are 100 + the row's index in the table (above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape), so that a row's control can be found from outside.
//
// Everything here lives on the window thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/win32/controls.h"
#include "window/form_controls.h"
#include "window/form_events.h"
#include "window/layout.h"

namespace kolt2::ui::win32 {

// The window's controls and timers, made from the layout table.
class BuiltWindow {
 public:
  // Creates every control of layout on form, then orders them for the keyboard. Pages are
  // children of form laid over their page control, of the window class pageClass (whose
  // procedure hands control messages to form's). The timers tick on form with SetTimer ids from 1.
  BuiltWindow(HWND form, const window::FormLayout& layout, HFONT font, const char* pageClass,
              const window::TimerIntervals& intervals, window::EventSink& sink);
  BuiltWindow(const BuiltWindow&) = delete;
  BuiltWindow& operator=(const BuiltWindow&) = delete;

  // The control that sent a WM_COMMAND, WM_NOTIFY or WM_HSCROLL; null for another window.
  ControlWindow* FromHandle(HWND handle) const;
  // The control of that name; null when the table has none.
  ControlWindow* Find(std::string_view name) const;
  // Handles what a control sends its parent (the window or a page): WM_COMMAND, WM_NOTIFY and
  // WM_HSCROLL become the control's events, WM_CTLCOLORSTATIC gives a label its colours. False
  // for other messages and for windows that are none of the table's controls.
  bool Route(UINT message, WPARAM w, LPARAM l, LRESULT& result) const;

  // WM_TIMER with this id: the timer of that id ticks.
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
  void OrderForKeyboard();
  std::vector<const ControlWindow*> Stops() const;

  const HWND form_;
  const HFONT font_;
  const char* const pageClass_;
  window::EventSink& sink_;
  std::vector<std::unique_ptr<ControlWindow>> owned_;
  std::map<std::string, ControlWindow*, std::less<>> byName_;
  std::map<HWND, ControlWindow*> byHandle_;
  // The labels of no size that name edits and lists for accessibility tools, by the control
  // they name.
  std::map<HWND, HWND> namingLabels_;
  std::vector<std::unique_ptr<TimerControl>> timers_;
  window::FormControls controls_;
};

}  // namespace kolt2::ui::win32
