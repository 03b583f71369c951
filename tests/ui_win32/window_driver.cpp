/*
 * Drives kolt2.exe from outside, as a user would: it starts the process, finds its windows, queues
 * real mouse and keyboard input and reads back what the controls show. A control's name leads to
 * its row in the layout table, the row's index to a control id, and the id to a window handle.
 * Queued input takes effect later, so methods that depend on the effect poll with WaitFor, which
 * keeps this thread's messages moving meanwhile. Input goes to the window in front or under the
 * point, hence the constructor returns only once the form is in front with a control focused. The
 * last part copies screen areas into 24-bit pictures, joins them and turns them into BMP bytes.
 */
#include "tests/ui_win32/window_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "window/display_text.h"

namespace kolt2::test {

namespace {

// A control's id is this number plus the index of its row in the layout, so row 3 has id 103. The
// program must number its controls the same way, or ControlOf finds nothing or the wrong control.
constexpr int kFirstControlId = 100;

// A message to a window of the program, and its answer; -1 when there is none. The program may
// be busy for a while (it waits for a cutter's reply on its window thread), so the answer is
// waited for as long as any reaction. A window that has gone (a box as it is dismissed) has no
// answer; one that is there and does not answer fails the test, as an unanswered read of a text
// would otherwise pass for an empty text.
LRESULT Ask(HWND handle, UINT message, WPARAM w = 0, LPARAM l = 0, bool wide = false) {
  DWORD_PTR result = 0;
  const auto send = wide ? &::SendMessageTimeoutW : &::SendMessageTimeoutA;
  // The call's own return value is zero on a failure or timeout; the window's answer comes
  // separately in result, so an answer of 0 is not mistaken for no answer.
  if (send(handle, message, w, l, SMTO_NORMAL, static_cast<UINT>(kReactLimit.count()), &result) !=
      0)
    return static_cast<LRESULT>(result);
  if (::IsWindow(handle))
    ADD_FAILURE() << "kolt2.exe did not answer the message 0x" << std::hex << message << std::dec
                  << " to its window " << ClassOf(handle) << " within " << kReactLimit.count()
                  << " ms";
  // The same value as CB_ERR, so callers need one check for both: a count of -1 ends a loop before
  // its first round, and a selection of -1 reads as nothing chosen.
  return -1;
}

// Waits while dispatching this thread's own messages. The wait ends early when a message arrives,
// so the loop drains the queue and waits again for what is left, at most 20 ms at a time: 50 ms go
// as 20, 20 and 10. A duration of zero or less drains the queue once and returns.
void PumpFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    ::MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)), QS_ALLINPUT);
  }
}

// Queues the input for the window in front; the program takes it in its own time.
void SendInputs(std::vector<INPUT> inputs) {
  // One call for the whole batch, as the system then lets no other input in between its events. An
  // empty batch is no failure, since 0 of 0 are queued; typing an empty text relies on that.
  const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent != inputs.size())
    ADD_FAILURE() << "SendInput queued " << sent << " of " << inputs.size()
                  << " inputs (Error: " << ::GetLastError() << ")";
}

INPUT KeyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// The search terms and the results of TopLevel, handed through EnumWindows as its one LPARAM.
struct Found {
  DWORD processId;
  std::vector<HWND> windows;
  const char* windowClass;
};

BOOL CALLBACK CollectTopLevel(HWND handle, LPARAM param) {
  auto& found = *reinterpret_cast<Found*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(handle, &owner);
  // Windows not yet shown are passed over, so a form that exists but is still hidden does not
  // count as found. The class is compared by its characters, as ClassOf gives a std::string.
  if (owner == found.processId && ::IsWindowVisible(handle) && ClassOf(handle) == found.windowClass)
    found.windows.push_back(handle);
  // TRUE goes on to the next window; more than one may match, as with several message boxes.
  return TRUE;
}

std::vector<HWND> TopLevel(DWORD processId, const char* windowClass) {
  Found found{processId, {}, windowClass};
  ::EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// The id that FindId looks for, and the window it found, null while there is none.
struct ById {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK FindId(HWND handle, LPARAM param) {
  auto& search = *reinterpret_cast<ById*>(param);
  // A list's own edit field and drop-down have ids of 1000 and up, beyond every row's.
  if (::GetDlgCtrlID(handle) != search.id) return TRUE;
  search.found = handle;
  // FALSE ends the enumeration, so the first window with the id is the answer.
  return FALSE;
}

BOOL CALLBACK CollectChildren(HWND handle, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(handle);
  return TRUE;
}

// The window is the one in front, active on its thread, with one of its controls taking the keys.
// Shown, it is in front with the focus on itself, until the program focuses its first control.
bool InFrontWithFocus(HWND form) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus would tell only of the calling thread, so the state is read from the thread that owns
  // the form. IsChild is true for controls at any depth but false for the form itself.
  return ::GetForegroundWindow() == form &&
         ::GetGUIThreadInfo(::GetWindowThreadProcessId(form, nullptr), &info) &&
         info.hwndActive == form && info.hwndFocus != nullptr && ::IsChild(form, info.hwndFocus);
}

}  // namespace

// The condition is tried before the first pause, so one that already holds costs no time, and once
// more after the deadline, so one that came true in the last pause still counts. It is called many
// times and must bear that. Its own running time is not cut short, so a condition that calls Ask
// can overrun the limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    PumpFor(20ms);
  }
  return true;
}

int RowIndex(std::string_view name) {
  const auto rows = window::MainFormLayout().controls;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return static_cast<int>(i);
  // The failure is recorded but does not stop the test: the caller goes on with row 0, which keeps
  // the index within the table.
  ADD_FAILURE() << "the layout has no control " << name;
  return 0;
}

const window::ControlRow& Row(std::string_view name) {
  return window::MainFormLayout().controls[static_cast<std::size_t>(RowIndex(name))];
}

std::wstring WideTextOf(HWND handle) {
  const LRESULT length = Ask(handle, WM_GETTEXTLENGTH);
  if (length <= 0) return {};
  // One more than the length, for the terminator that WM_GETTEXT writes and counts in the buffer's
  // size but not in its answer. For "abc" the length is 3, the buffer 4 and the answer 3, and the
  // text is cut to 3. An answer of -1 is raised to 0 and gives an empty text.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      Ask(handle, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), /*wide=*/true);
  text.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)),
                                    static_cast<std::size_t>(length)));
  return text;
}

std::string Utf8Of(std::wstring_view text) {
  // A wchar_t is a UTF-16 unit on Windows, so the units are carried over one for one, surrogate
  // pairs included.
  return window::FromDisplay(std::u16string(text.begin(), text.end()));
}

std::string TextOf(HWND handle) {
  return Utf8Of(WideTextOf(handle));
}

// EnumChildWindows also walks the children of children, so a control on a page is found from the
// form directly. Null when no window has the id.
HWND ControlOf(HWND form, int rowIndex) {
  ById search{kFirstControlId + rowIndex};
  ::EnumChildWindows(form, &FindId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Measures a text in the layout's font at the given dpi, without a window of the program.
// LayoutFaults takes label sizes from it and TurnToPage the widths of the tabs, so both depend on
// the program drawing in this same font.
SIZE TextSizeAt(std::string_view text, int dpi) {
  const window::FormLayout& layout = window::MainFormLayout();
  HDC dc = ::GetDC(nullptr);
  const std::u16string family = window::ToDisplay(layout.fontFamily);
  // A negative height asks for the height of the characters rather than of the whole line cell.
  // The layout's height is for 96 dpi: 16 becomes 24 at 144 dpi and is passed as -24.
  HFONT font =
      ::CreateFontW(-::MulDiv(layout.fontPixelHeight, dpi, 96), 0, 0, 0,
                    layout.fontBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_SWISS, std::wstring(family.begin(), family.end()).c_str());
  // Kept to be selected back before the font is deleted, as a GDI object must not be deleted while
  // a device context holds it.
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT box{0, 0, 0, 0};
  // An empty text would measure no height, so a space stands in for it; the height is then that of
  // a line, and the width is returned as 0.
  const std::u16string shown = window::ToDisplay(text.empty() ? std::string_view(" ") : text);
  const std::wstring measured(shown.begin(), shown.end());
  ::DrawTextW(dc, measured.c_str(), static_cast<int>(measured.size()), &box,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, dc);
  return SIZE{text.empty() ? 0 : box.right - box.left, box.bottom - box.top};
}

// Compares the form's client area and its controls with the layout scaled to dpi, to the exact
// pixel. Every mismatch is collected instead of stopping at the first, so one run shows them all;
// an empty result means the layout holds.
std::vector<std::string> LayoutFaults(HWND form, int dpi) {
  std::vector<std::string> faults;
  // MulDiv rounds to the nearest whole number: 13 pixels at 120 dpi are 16.25 and give 16.
  auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  auto check = [&](const std::string& what, long got, long expected) {
    if (got != expected)
      faults.push_back(what + " is " + std::to_string(got) + ", not " + std::to_string(expected));
  };
  const window::FormLayout& layout = window::MainFormLayout();
  RECT client;
  ::GetClientRect(form, &client);
  check("the client area's width", client.right - client.left, scaled(layout.clientWidth));
  check("the client area's height", client.bottom - client.top, scaled(layout.clientHeight));
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    const window::ControlRow& row = layout.controls[i];
    // A page is placed by its page control.
    if (row.kind == window::ControlKind::Page) continue;
    // A row without a name is told by its caption in quotes.
    const std::string name =
        row.name.empty() ? "\"" + std::string(row.caption) + "\"" : std::string(row.name);
    const HWND handle = ControlOf(form, static_cast<int>(i));
    if (handle == nullptr) {
      faults.push_back(name + " is missing");
      continue;
    }
    // GetWindowRect answers in screen coordinates while the layout counts from the parent's client
    // area, so the box is mapped as two points into the parent.
    RECT box;
    ::GetWindowRect(handle, &box);
    ::MapWindowPoints(nullptr, ::GetParent(handle), reinterpret_cast<POINT*>(&box), 2);
    check(name + "'s left", box.left, scaled(row.left));
    check(name + "'s top", box.top, scaled(row.top));
    SIZE size{scaled(row.width), scaled(row.height)};
    // A label is expected to be as large as its caption, whatever width and height its row has.
    if (row.kind == window::ControlKind::Label) size = TextSizeAt(row.caption, dpi);
    check(name + "'s width", box.right - box.left, size.cx);
    check(name + "'s height", box.bottom - box.top, size.cy);
  }
  return faults;
}

std::string ClassOf(HWND handle) {
  char name[128] = {};
  // Gives 0 for a window that has gone, hence an empty name that matches no class asked for. A
  // name longer than the buffer is cut.
  const int length = ::GetClassNameA(handle, name, sizeof name);
  return std::string(name, static_cast<std::size_t>(std::max(length, 0)));
}

// ---- the program ----

Kolt2Window::Kolt2Window(const std::string& program, std::chrono::milliseconds limit) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces together as one argument. The text is a named variable
  // because CreateProcessA takes a pointer to non-const characters.
  std::string line = "\"" + program + "\"";
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_))
    throw std::runtime_error("cannot start " + program +
                             " (Error: " + std::to_string(::GetLastError()) + ")");
  processId_ = process_.dwProcessId;
  // One deadline for both waits: if the window takes 4 of 10 seconds to show, 6 are left for the
  // focus.
  const auto until = std::chrono::steady_clock::now() + limit;
  WaitFor(
      [&] {
        const std::vector<HWND> forms = TopLevel(processId_, "KOLT2MainForm");
        if (!forms.empty()) form_ = forms.front();
        return form_ != nullptr;
      },
      limit);
  // Shown is not yet ready: the program focuses its first control after showing the window, and
  // a test that typed or read the focus before then would miss it.
  const bool ready =
      form_ != nullptr && WaitFor([&] { return InFrontWithFocus(form_); },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now()));
  // The destructor does not run for an object whose constructor throws, so the process is ended
  // and its handles closed here.
  if (!ready) {
    ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 5000);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    throw std::runtime_error(program + (form_ == nullptr ? " showed no window"
                                                         : " showed its window but did not "
                                                           "take the focus"));
  }
}

Kolt2Window::~Kolt2Window() {
  // Boxes are clicked away before the form is asked to close. WM_CLOSE is then posted, not sent,
  // so this thread does not hang on a busy program; the wait on the process tells whether it
  // ended.
  for (const MessageBox& box : Messages()) Dismiss(box);
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kReactLimit.count())) !=
      WAIT_OBJECT_0) {
    ADD_FAILURE() << "kolt2.exe did not end within " << kReactLimit.count()
                  << " ms of its window's closing";
    ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 5000);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

HWND Kolt2Window::ControlAt(int rowIndex) const {
  return ControlOf(form_, rowIndex);
}

HWND Kolt2Window::Control(std::string_view name) const {
  const HWND handle = ControlAt(RowIndex(name));
  // EXPECT_NE records the failure and goes on, so a null handle still reaches the caller.
  EXPECT_NE(handle, nullptr) << "no control " << name << " in the window";
  return handle;
}

// The screen position of the point from which the row's left and top are counted: the client area
// of the form, or of the control that the row names as its parent.
POINT Kolt2Window::ParentOrigin(const window::ControlRow& row) const {
  POINT origin{0, 0};
  if (row.parent == window::kWindowName) {
    ::ClientToScreen(form_, &origin);
  } else {
    ::ClientToScreen(Control(row.parent), &origin);
  }
  return origin;
}

bool Kolt2Window::Visible(std::string_view name) const {
  // Also false when a parent is hidden, so a control on a page that is not turned up counts as not
  // visible.
  return ::IsWindowVisible(Control(name)) != 0;
}

// ---- as a user ----

void Kolt2Window::ClickAt(POINT screen) {
  // The move goes into the same queue as the button, so the click lands where it points.
  const int width = std::max(2, ::GetSystemMetrics(SM_CXSCREEN));
  const int height = std::max(2, ::GetSystemMetrics(SM_CYSCREEN));
  INPUT move{};
  move.type = INPUT_MOUSE;
  // Absolute mouse positions run from 0 to 65535 across the primary screen, so the last pixel,
  // width - 1, maps to 65535. Adding half the divisor rounds to the nearest: on a screen 1024
  // wide, x = 512 gives 33554431 / 1023 = 32800. The sizes are at least 2 so that the divisor is
  // never zero.
  move.mi.dx = static_cast<LONG>((screen.x * 65535LL + (width - 1) / 2) / (width - 1));
  move.mi.dy = static_cast<LONG>((screen.y * 65535LL + (height - 1) / 2) / (height - 1));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  INPUT down = move;
  down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  INPUT up = move;
  up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInputs({move, down, up});
}

// The offset counts from the control's top left corner and is its middle by default. The row's
// pixels are used unscaled, which fits a window at 96 dpi. With the parent at (200, 150) and a row
// at (10, 20) of 80 by 24, the click goes to (250, 182). It is only queued, and nothing here
// checks that it was taken.
void Kolt2Window::Click(std::string_view name, std::optional<POINT> within) const {
  const window::ControlRow& row = Row(name);
  const POINT origin = ParentOrigin(row);
  const POINT offset = within.value_or(POINT{row.width / 2, row.height / 2});
  ClickAt({origin.x + row.left + offset.x, origin.y + row.top + offset.y});
}

void Kolt2Window::Type(std::string_view text) {
  std::vector<INPUT> inputs;
  for (const char c : text) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // Each byte goes out as one UTF-16 unit, independent of the keyboard layout, so the text is to
    // be ASCII. The cast keeps a byte of 0x80 and up from being sign-extended.
    input.ki.wScan = static_cast<unsigned char>(c);
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(input);
    input.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInputs(inputs);
}

void Kolt2Window::Key(WORD virtualKey, bool shift, int times) {
  std::vector<INPUT> inputs;
  // Shift goes down once before all the repeats and up after them, in the same batch, so no other
  // input falls under the held key.
  if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
  for (int i = 0; i < times; ++i) {
    inputs.push_back(KeyInput(virtualKey, false));
    inputs.push_back(KeyInput(virtualKey, true));
  }
  if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
  SendInputs(inputs);
}

::testing::AssertionResult Kolt2Window::TypeInto(std::string_view name,
                                                 std::string_view text) const {
  const window::ControlRow& row = Row(name);
  // Into the text, left of a list's arrow.
  Click(name, POINT{std::min(10, row.width / 2), row.height / 2});
  // End, then Shift+Home, selects the whole line wherever the click put the caret, and Delete
  // empties it. In an empty field the three keys change nothing.
  Key(VK_END);
  Key(VK_HOME, true);
  Key(VK_DELETE);
  Type(text);
  return WaitForText(name, text);
}

std::vector<std::string> Kolt2Window::Items(std::string_view list) const {
  const HWND handle = Control(list);
  std::vector<std::string> items;
  const LRESULT count = Ask(handle, CB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    // Asked for in UTF-16, as the list holds its items.
    const LRESULT length = Ask(handle, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
    // CB_GETLBTEXT is told no buffer size, so the room must come from the length asked just
    // before, plus one for the terminator.
    std::wstring wide(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT copied = Ask(handle, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(wide.data()), /*wide=*/true);
    wide.resize(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)), wide.size()));
    // An item that could not be read is still added, as an empty text, so positions here stay
    // equal to the list's own indexes; Choose depends on that.
    items.push_back(Utf8Of(wide));
  }
  return items;
}

int Kolt2Window::ItemIndex(std::string_view list) const {
  return static_cast<int>(Ask(Control(list), CB_GETCURSEL));
}

::testing::AssertionResult Kolt2Window::Choose(std::string_view list, std::string_view item) const {
  const window::ControlRow& row = Row(list);
  // The arrow at the right end of the field.
  Click(list, POINT{row.width - 8, row.height / 2});
  HWND handle = Control(list);
  // The list counts as dropped as soon as the program has rebuilt its items, before the dropped
  // part is placed and shown; on a loaded machine a read can come in between (the program answers
  // other processes' messages while it waits on wine's server). So it is read once it shows.
  std::vector<HWND> dropped;
  if (!WaitFor(
          [&] {
            // Exactly one list must show: while one from another control is still closing, there
            // would be two, and the first might be the wrong one.
            if (Ask(handle, CB_GETDROPPEDSTATE) != TRUE) return false;
            dropped = TopLevel(processId_, "ComboLBox");
            return dropped.size() == 1;
          },
          kReactLimit))
    return ::testing::AssertionFailure()
           << list << " did not show its dropped list within " << kReactLimit.count()
           << " ms (lists shown: " << dropped.size() << "); " << InputState();
  const std::vector<std::string> items = Items(list);
  const auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) {
    // Closes the list, which would otherwise stay open and take the next click.
    Key(VK_ESCAPE);
    return ::testing::AssertionFailure()
           << list << " has no item \"" << item << "\" among its " << items.size();
  }
  const int index = static_cast<int>(found - items.begin());
  // The dropped part: a list of its own on the screen, one row per item from its top index.
  RECT box;
  ::GetWindowRect(dropped.front(), &box);
  const LRESULT itemHeight = Ask(dropped.front(), LB_GETITEMHEIGHT, 0);
  const LRESULT top = Ask(dropped.front(), LB_GETTOPINDEX);
  if (itemHeight <= 0 || index < top)
    return ::testing::AssertionFailure() << list << "'s dropped list has items " << itemHeight
                                         << " high from index " << top << ", not " << index;
  // The middle of the item's row, one pixel past the list's top edge. With the box at 300, top
  // index 2, index 5 and rows 16 high: 300 + 1 + 3 * 16 + 8 = 357.
  const int y = static_cast<int>(box.top + 1 + (index - top) * itemHeight + itemHeight / 2);
  ClickAt({(box.left + box.right) / 2, y});
  if (!WaitFor([&] { return Ask(handle, CB_GETDROPPEDSTATE) == FALSE; }, kReactLimit))
    return ::testing::AssertionFailure()
           << list << " stayed dropped " << kReactLimit.count() << " ms after the click on \""
           << item << "\"; " << InputState();
  // Closing alone does not prove the choice, as a click beside the item can close the list too.
  const int chosen = ItemIndex(list);
  if (chosen != index)
    return ::testing::AssertionFailure() << "a click on \"" << item << "\" (" << index << ") of "
                                         << list << " chose item " << chosen;
  return ::testing::AssertionSuccess();
}

// Works out where the tab must be and clicks it, without asking the page control. It does not wait
// for the page, so a caller that needs it up checks that itself, as with Visible on the page's
// name. An index past the last page raises no failure here.
void Kolt2Window::TurnToPage(int index) const {
  // Tabs are as wide as their caption in the window's font and a padding each side; the pages
  // are the rows whose parent is the page control.
  const window::ControlRow& pages = Row("TSSetting");
  int left = 2;
  int x = 0;
  int i = 0;
  // In the language the program shows, which it takes from the same environment.
  for (const window::ControlRow& row :
       window::MainFormLayout(window::Translation::ForUser()).controls) {
    if (row.kind != window::ControlKind::Page || row.parent != pages.name) continue;
    // With captions 40 and 50 wide, the tabs are 52 and 62; the second starts at 2 + 52 = 54 and
    // its middle is at 54 + 31 = 85.
    const int width = TextSizeAt(row.caption, 96).cx + 2 * 6;
    if (i == index) x = left + width / 2;
    left += width;
    ++i;
  }
  const POINT origin = ParentOrigin(pages);
  ClickAt({origin.x + pages.left + x, origin.y + pages.top + 10});
}

// A disabled button would ignore the click, so it is awaited first. False means it stayed
// disabled; true means the click is queued, not that the program has acted on it.
bool Kolt2Window::Press(std::string_view button) const {
  const HWND handle = Control(button);
  if (!WaitFor([&] { return ::IsWindowEnabled(handle) != 0; }, kReactLimit)) return false;
  Click(button);
  return true;
}

int Kolt2Window::ScrollPosition(std::string_view bar) const {
  return static_cast<int>(Ask(Control(bar), SBM_GETPOS));
}

HWND Kolt2Window::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Null stands both for a state that could not be read and for a thread with no focused window.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(form_, nullptr), &info)) return nullptr;
  HWND focus = info.hwndFocus;
  // A list's edit field stands for the list.
  if (focus != nullptr && ClassOf(::GetParent(focus)) == "ComboBox") focus = ::GetParent(focus);
  return focus;
}

// Gives the new focus, or from itself when the limit passes without a change. Null counts as a
// change, so a moment with nothing focused ends the wait as well.
HWND Kolt2Window::WaitForFocusOff(HWND from) const {
  HWND focus = from;
  WaitFor(
      [&] {
        focus = Focus();
        return focus != from;
      },
      kReactLimit);
  return focus;
}

std::string Kolt2Window::InputState() const {
  auto name = [&](HWND handle) -> std::string {
    if (handle == nullptr) return "nothing";
    DWORD owner = 0;
    ::GetWindowThreadProcessId(handle, &owner);
    // A control id means something only within the program, so a window of another process is told
    // by its class and process number.
    if (owner != processId_) return ClassOf(handle) + " of process " + std::to_string(owner);
    const auto rows = window::MainFormLayout().controls;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].name.empty() && ControlAt(static_cast<int>(i)) == handle)
        return std::string(rows[i].name);
    return ClassOf(handle) == "KOLT2MainForm" ? "the window" : ClassOf(handle);
  };
  // Zeroed, so a failed read below reports the mouse as captured by nothing.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(form_, nullptr), &info);
  // No mouse position: the X pointer is held off the desktop (scripts/hold_pointer.py), and wine
  // reports it instead of the tests' own once the mouse has been still for a moment.
  return "in front: " + name(::GetForegroundWindow()) + "; focus: " + name(Focus()) +
         "; mouse captured by: " + name(info.hwndCapture) +
         "; message boxes: " + std::to_string(Messages().size());
}

// ---- message boxes ----

std::vector<MessageBox> Kolt2Window::Messages() const {
  std::vector<MessageBox> boxes;
  // The system's window class for dialog boxes, message boxes among them.
  for (HWND box : TopLevel(processId_, "#32770")) {
    MessageBox found;
    found.box = box;
    std::vector<HWND> children;
    ::EnumChildWindows(box, &CollectChildren, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      const std::string kind = ClassOf(child);
      // The first static control with a text gives the message; one without, such as an icon's, is
      // passed over.
      if (kind == "Static" && found.text.empty()) found.text = TextOf(child);
      // Stays null in a box without an OK button, and Dismiss then refuses the box.
      if (kind == "Button" && ::GetDlgCtrlID(child) == IDOK) found.ok = child;
    }
    boxes.push_back(found);
  }
  return boxes;
}

std::optional<MessageBox> Kolt2Window::WaitForMessage(std::chrono::milliseconds limit) const {
  std::optional<MessageBox> shown;
  WaitFor(
      [&] {
        const std::vector<MessageBox> boxes = Messages();
        // A box can be on the screen before its text can be read, so one with an empty text is
        // asked again in the next round.
        if (!boxes.empty() && !boxes.front().text.empty()) shown = boxes.front();
        return shown.has_value();
      },
      limit);
  return shown;
}

// Clicks OK with the mouse, so the button must not be covered. The box counts as dismissed once it
// is destroyed or hidden; false means it has no OK button or was still there at the limit.
bool Kolt2Window::Dismiss(const MessageBox& box) {
  if (box.ok == nullptr) return false;
  RECT ok;
  ::GetWindowRect(box.ok, &ok);
  ClickAt({(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2});
  return WaitFor([&] { return !::IsWindow(box.box) || !::IsWindowVisible(box.box); }, kReactLimit);
}

::testing::AssertionResult Kolt2Window::WaitForText(std::string_view name, std::string_view text,
                                                    std::chrono::milliseconds limit) const {
  const HWND handle = Control(name);
  if (WaitFor([&] { return TextOf(handle) == text; }, limit)) return ::testing::AssertionSuccess();
  // The text is read again for the report, so it can be newer than the one last compared.
  return ::testing::AssertionFailure()
         << name << " shows \"" << TextOf(handle) << "\", not \"" << text << "\", after "
         << limit.count() << " ms; " << InputState();
}

// ---- pictures ----

Picture Capture(RECT area) {
  Picture picture;
  picture.width = area.right - area.left;
  picture.height = area.bottom - area.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The pixels at bits belong to the bitmap, so they are copied out before it is deleted. GDI may
  // hold drawing back in a batch, which is why GdiFlush comes before the first read.
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, area.left, area.top, SRCCOPY);
  ::GdiFlush();
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16, 4
  // pixels take 12 and need none. Picture keeps its rows without the padding.
  const std::size_t stride = (row + 3) & ~std::size_t{3};
  for (int y = 0; y < picture.height; ++y) {
    const auto* line =
        static_cast<const unsigned char*>(bits) + stride * static_cast<std::size_t>(y);
    picture.bgr.insert(picture.bgr.end(), line, line + row);
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

Picture SideBySide(const std::vector<Picture>& pictures, int gap) {
  Picture whole;
  for (const Picture& p : pictures) {
    whole.width += p.width;
    whole.height = std::max(whole.height, p.height);
  }
  // Gaps only between pictures: two of 300 with a gap of 8 make 608, and the second starts at 308.
  // The check keeps size() - 1 from wrapping around for an empty list.
  if (!pictures.empty()) whole.width += gap * static_cast<int>(pictures.size() - 1);
  // White everywhere first, which leaves the gaps and the space below shorter pictures white.
  whole.bgr.assign(static_cast<std::size_t>(whole.width) * whole.height * 3, 0xFF);
  int left = 0;
  for (const Picture& p : pictures) {
    for (int y = 0; y < p.height; ++y)
      std::copy_n(p.bgr.begin() + static_cast<std::ptrdiff_t>(y) * p.width * 3, p.width * 3,
                  whole.bgr.begin() + (static_cast<std::ptrdiff_t>(y) * whole.width + left) * 3);
    left += p.width + gap;
  }
  return whole;
}

std::string Bmp(const Picture& picture) {
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  const std::size_t stride = (row + 3) & ~std::size_t{3};
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = picture.width;
  info.biHeight = picture.height;  // bottom row first, as BMP files hold it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow both headers: 14 + 40 = 54 bytes. A picture of 5 by 2 has a stride of 16, so
  // its file size is 54 + 32 = 86.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize =
      static_cast<DWORD>(file.bfOffBits + stride * static_cast<std::size_t>(picture.height));
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  // A Picture holds its top row first, so the rows are written from the last to the first to match
  // the positive height in the header.
  for (int y = picture.height - 1; y >= 0; --y) {
    bytes.append(
        reinterpret_cast<const char*>(picture.bgr.data()) + row * static_cast<std::size_t>(y), row);
    bytes.append(stride - row, '\0');
  }
  return bytes;
}

}  // namespace kolt2::test
