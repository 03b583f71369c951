// kolt2.exe as a user meets it under wine: the program started in a process of its own, its
// window found on the (virtual) screen, clicked and typed into with the system's own input at the
// layout's coordinates, and read back with the messages any program may send to another's
// controls (WM_GETTEXT, CB_GETLBTEXT, ...). Message boxes are found, read and dismissed the same
// way.
//
// Controls are found by their row of the layout table: the Win32 back-end gives each control the
// id 100 + its row's index (ui/win32/controls.h).
//
// Input is sent and nothing more: the program takes it from its queue in its own time, which on a
// loaded machine can be seconds. So whatever reads the program after an input waits for the effect
// it expects (a text, the focus, a box), up to kReactLimit, never a fixed time.
//
// Runs only where the program's windows are on a screen (scripts/wine.sh with
// KOLT2_WINE_DISPLAY=xvfb). Every wait is bounded.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/layout.h"

namespace kolt2::test {

using namespace std::chrono_literals;

// How long the program may take to show what an input or a reply did, or to answer a message,
// when the machine is busy. A passing test waits only as long as the program takes; only a
// failing one waits this long.
inline constexpr std::chrono::milliseconds kReactLimit = 20s;

// Waits until done() or until limit has passed, pumping this thread's messages; returns done().
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The row of the main window's layout with this name; fails the test when there is none.
const window::ControlRow& Row(std::string_view name);
int RowIndex(std::string_view name);

// The window text (WM_GETTEXT in UTF-16, bounded), and as UTF-8.
std::wstring WideTextOf(HWND handle);
std::string TextOf(HWND handle);
std::string Utf8Of(std::wstring_view text);
std::string ClassOf(HWND handle);

// The control of the table's row rowIndex in form (found by its id); null when there is none.
HWND ControlOf(HWND form, int rowIndex);
// The size of text in the window's font (the table's, its height scaled to dpi).
SIZE TextSizeAt(std::string_view text, int dpi);
// Where form, laid out at dpi, is not the table scaled from 96 DPI to dpi: its client area, and
// each control's place and size (a label's size is its text's in the font at dpi, a list's height
// that of its field), in its parent's client coordinates. One line per fault; none when it is.
std::vector<std::string> LayoutFaults(HWND form, int dpi);

// A message box of the program: its text and its OK button.
struct MessageBox {
  HWND box = nullptr;
  std::string text;
  HWND ok = nullptr;
};

class Kolt2Window {
 public:
  // Starts the program and waits until its window is shown, in front, with a control focused,
  // as a user finds it. Raises std::runtime_error when it does not start, or is not ready within
  // the limit.
  explicit Kolt2Window(const std::string& program, std::chrono::milliseconds limit = kReactLimit);
  // Closes the window as the user does and waits for the program to end; kills it at a limit.
  ~Kolt2Window();
  Kolt2Window(const Kolt2Window&) = delete;
  Kolt2Window& operator=(const Kolt2Window&) = delete;

  HWND Form() const { return form_; }
  DWORD ProcessId() const { return processId_; }
  // The control of the layout's row with this name (or the unnamed row at that index).
  HWND Control(std::string_view name) const;
  HWND ControlAt(int rowIndex) const;
  // The top-left of a row's parent's client area on the screen.
  POINT ParentOrigin(const window::ControlRow& row) const;

  // ---- as a user ----
  // A left click at a point of the screen.
  static void ClickAt(POINT screen);
  // A left click at (dx, dy) within the control's box of the layout; the middle by default.
  void Click(std::string_view name, std::optional<POINT> within = std::nullopt) const;
  // Clicks into an edit (or a list's edit field), selects what is there and types text over it;
  // succeeds once the control shows the text.
  ::testing::AssertionResult TypeInto(std::string_view name, std::string_view text) const;
  // Keys as typed: text as characters.
  static void Type(std::string_view text);
  static void Key(WORD virtualKey, bool shift = false, int times = 1);
  // Drops the list down with a click on its arrow and, once the dropped list shows, clicks the
  // item with this text; succeeds once the list has closed on that item, and says otherwise why.
  ::testing::AssertionResult Choose(std::string_view list, std::string_view item) const;
  // Clicks the tab of the page control's page at index.
  void TurnToPage(int index) const;
  // Clicks a button as soon as it is enabled (Timer3 may still hold it).
  bool Press(std::string_view button) const;

  // ---- reading ----
  std::string Text(std::string_view name) const { return TextOf(Control(name)); }
  bool Enabled(std::string_view name) const { return ::IsWindowEnabled(Control(name)) != 0; }
  bool Visible(std::string_view name) const;
  std::vector<std::string> Items(std::string_view list) const;
  int ItemIndex(std::string_view list) const;
  int ScrollPosition(std::string_view bar) const;
  // The control that has the keyboard focus (a list's edit field counts as the list).
  HWND Focus() const;
  // Waits until the focus is on another control than from; returns the new one.
  HWND WaitForFocusOff(HWND from) const;
  // Where input goes now, for a failing test to say: the window in front, the focused control,
  // the mouse's capture, and the message boxes shown.
  std::string InputState() const;

  // The program's message box, once one is shown within limit.
  std::optional<MessageBox> WaitForMessage(std::chrono::milliseconds limit = kReactLimit) const;
  // Every message box the program shows now.
  std::vector<MessageBox> Messages() const;
  // Clicks OK on a box and waits until it has gone.
  static bool Dismiss(const MessageBox& box);

  // Waits until the label's (or any control's) text is text; a failure says what it shows and
  // where input goes.
  ::testing::AssertionResult WaitForText(std::string_view name, std::string_view text,
                                         std::chrono::milliseconds limit = kReactLimit) const;

 private:
  PROCESS_INFORMATION process_{};
  DWORD processId_ = 0;
  HWND form_ = nullptr;
};

// Pixels of the screen, top row first, 3 bytes (blue, green, red) each.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bgr;
};
Picture Capture(RECT area);
// Pictures side by side, gap pixels apart, on white.
Picture SideBySide(const std::vector<Picture>& pictures, int gap);
// A 24-bit BMP file's bytes.
std::string Bmp(const Picture& picture);

}  // namespace kolt2::test
