// The main window's look as data: the window itself, one row per control in the order the
// controls are created, and one row per timer. Every toolkit back-end builds the window from this
// table alone, so the controls stand in the same places, with the same captions, items, start
// states and keyboard order whichever toolkit draws them. A row also binds its control to its
// member of FormControls, where the handlers find it: a control is named here and nowhere else.
//
// Names no toolkit. Positions are pixels within the parent (the window's client area or a page)
// and are not scaled with the screen's resolution.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "window/form_controls.h"

namespace kolt2::window {

enum class ControlKind {
  Label,         // sizes itself to its caption; never takes the keyboard focus
  Button,        // a push button with a caption
  DropDownList,  // an editable drop-down: a text field with a list of items
  Edit,          // a single-line edit
  ScrollBar,     // horizontal
  UpDown,        // a vertical spinner attached to no edit, without wrap-around
  PageControl,   // a page control with tabs; its pages are the rows whose parent it is
  Page,          // one page of a page control; its caption is the tab's
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// One control. Rows are made with the functions below and adjusted with the members that return
// a changed copy, so that a row reads like the control it describes.
struct ControlRow {
  constexpr ControlRow() = default;
  // The member is set as the row is made: a variant changed later is not a constant expression
  // for every compiler.
  constexpr explicit ControlRow(ControlMember bound) : member(bound) {}

  // Empty for a fixed caption that no code reaches.
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  // Where the handlers find the control: the member of FormControls of the row's name.
  ControlMember member;
  // The name of the window (kWindowName), of a page, or of the page control for a page.
  std::string_view parent;
  int left = 0;
  int top = 0;
  // 0 × 0 for labels, which take the size of their text, and for pages, which the page control
  // places.
  int width = 0;
  int height = 0;
  // A label's, button's or page's caption, an edit's text.
  std::string_view caption;
  // A drop-down list's items, none chosen at start.
  std::span<const std::string_view> items;
  // A scroll bar's or spinner's range and position at start; a page control's page shown at
  // start.
  int minimum = 0;
  int maximum = 0;
  int position = 0;
  bool enabled = true;
  bool shown = true;
  // An edit without frame.
  bool framed = true;
  // A drop-down list: typed text that equals an item's text, ignoring letter case, names that
  // item, as in a drop-down with completion. Off: typed text names no item, whatever it says.
  bool typedTextNamesItem = true;
  // A label's background; none: the window's own.
  std::optional<Rgb> background;
  // Place in the keyboard focus order, from 0; -1 for controls the focus never reaches.
  int tabOrder = -1;

  constexpr ControlRow Disabled() const {
    ControlRow row = *this;
    row.enabled = false;
    return row;
  }
  constexpr ControlRow Hidden() const {
    ControlRow row = *this;
    row.shown = false;
    return row;
  }
  constexpr ControlRow Unframed() const {
    ControlRow row = *this;
    row.framed = false;
    return row;
  }
  constexpr ControlRow TypedTextNeverAnItem() const {
    ControlRow row = *this;
    row.typedTextNamesItem = false;
    return row;
  }
  constexpr ControlRow Filled(Rgb color) const {
    ControlRow row = *this;
    row.background = color;
    return row;
  }
  constexpr ControlRow Tab(int order) const {
    ControlRow row = *this;
    row.tabOrder = order;
    return row;
  }
};

// How often each timer ticks; tests shorten them.
struct TimerIntervals {
  std::chrono::milliseconds timer1Interval{100};
  std::chrono::milliseconds timer2Interval{100};
  std::chrono::milliseconds timer3Interval{2000};
};

// One of the window's timers, stopped at start. Its ticks run its handler on the window thread.
struct TimerRow {
  std::string_view name;
  Timer* FormControls::*member = nullptr;
  std::chrono::milliseconds TimerIntervals::*interval = nullptr;
};

struct FormLayout {
  std::string_view name;     // the window's own name, parent of the top strip
  std::string_view caption;  // the title bar's
  // The screen position the window opens at, and its client area; the size is fixed.
  int left = 0;
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  // For the window and every control, in the system's window-text colour on its button face.
  std::string_view fontFamily;
  int fontPixelHeight = 0;
  bool fontBold = false;
  // Parents come before their children.
  std::span<const ControlRow> controls;
  std::span<const TimerRow> timers;
};

inline constexpr std::string_view kWindowName = "MainForm_";
// The background of the step captions on the "Adjust" page.
inline constexpr Rgb kSkyBlue{166, 202, 240};

// The main window.
const FormLayout& MainFormLayout();

// What accessibility tools call the control: buttons and pages by their caption, other named
// controls by their name, fixed captions by their text.
std::string_view AccessibleName(const ControlRow& row);

}  // namespace kolt2::window
