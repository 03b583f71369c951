// The Win32 controls against the toolkit contract (window/toolkit.h), in this process: the
// window's controls built from the layout table on a plain window that routes their messages,
// with the events recorded. The user's part is played with the messages a user's keys and clicks
// give the controls; code's part through the toolkit interface. Then the window itself, with the
// serial component's hand-off to the window thread, and a close that comes while a handler's
// message box is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/window_dispatcher.h"
#include "tests/support/display_text_cases.h"
#include "tests/ui_win32/window_driver.h"
#include "ui/win32/form_builder.h"
#include "ui/win32/main_window.h"
#include "window/form_events.h"

namespace kolt2::test {
namespace {

using ui::win32::BuiltWindow;
using ui::win32::ControlEvent;

struct Event {
  std::string control;
  ControlEvent event;
  int value;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out) {
  *out << event.control << "/" << static_cast<int>(event.event) << "/" << event.value;
}

class Recorder final : public window::EventSink {
 public:
  void Raise(std::string_view control, ControlEvent event, int value) override {
    events.push_back({std::string(control), event, value});
  }
  std::vector<Event> Take() { return std::exchange(events, {}); }
  std::vector<Event> events;
};

// The window's messages go to the built controls, as the real window's do.
BuiltWindow* g_built = nullptr;

LRESULT CALLBACK FormProcedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  if (g_built != nullptr && g_built->Route(message, w, l, result)) return result;
  if (message == WM_TIMER && g_built != nullptr) {
    g_built->OnTimer(static_cast<UINT_PTR>(w));
    return 0;
  }
  return ::DefWindowProcW(handle, message, w, l);
}

LRESULT CALLBACK PageProcedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  if (g_built != nullptr && g_built->Route(message, w, l, result)) return result;
  return ::DefWindowProcW(handle, message, w, l);
}

class Controls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS};
    ASSERT_TRUE(::InitCommonControlsEx(&common));
    WNDCLASSW form{};
    form.lpfnWndProc = &FormProcedure;
    form.hInstance = ::GetModuleHandleW(nullptr);
    form.lpszClassName = L"ControlsTestForm";
    form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    WNDCLASSW page = form;
    page.lpfnWndProc = &PageProcedure;
    page.lpszClassName = L"ControlsTestPage";
    ASSERT_NE(::RegisterClassW(&form), 0);
    ASSERT_NE(::RegisterClassW(&page), 0);
  }

  Controls() {
    // Never shown: it takes no focus and no click from the tests on the screen.
    form_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, L"ControlsTestForm", L"test",
                              WS_OVERLAPPED | WS_CAPTION, 0, 0, 400, 450, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    font_ = ::CreateFontA(-13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, "Arial");
    window::TimerIntervals intervals;
    intervals.timer1Interval = 60ms;
    intervals.timer2Interval = 60ms;
    intervals.timer3Interval = 200ms;
    built_ = std::make_unique<BuiltWindow>(form_, window::MainFormLayout(), font_, 96,
                                           L"ControlsTestPage", intervals, recorder_);
    g_built = built_.get();
  }
  ~Controls() override {
    g_built = nullptr;
    built_.reset();
    ::DestroyWindow(form_);
    ::DeleteObject(font_);
  }

  HWND Handle(std::string_view name) const { return built_->Find(name)->Handle(); }
  const window::FormControls& C() const { return built_->Controls(); }

  // The user types text into a list's edit field.
  void TypeIntoList(std::string_view list, std::string_view text) {
    const HWND edit = ::GetWindow(Handle(list), GW_CHILD);
    ASSERT_EQ(ClassOf(edit), "Edit");
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    for (const char c : text) ::SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
  }

  HWND form_ = nullptr;
  HFONT font_ = nullptr;
  Recorder recorder_;
  std::unique_ptr<BuiltWindow> built_;
};

Event Change(const char* control) {
  return {control, ControlEvent::Change, 0};
}

TEST_F(Controls, ListsRaiseChangeForTheUserOnlyAndEmptyForNoItem) {
  window::DropDownList& weight = *C().CBWeight;
  weight.SetItemIndex(1);
  EXPECT_EQ(weight.ItemIndex(), 1);
  EXPECT_EQ(weight.Text(), "Light");
  for (const int none : {-1, 2, 99}) {
    weight.SetItemIndex(1);
    weight.SetItemIndex(none);
    EXPECT_EQ(weight.ItemIndex(), -1) << none;
    EXPECT_EQ(weight.Text(), "") << none;
  }
  weight.SetItems({"A", "B", "C"});
  EXPECT_EQ(weight.ItemIndex(), -1);
  EXPECT_EQ(weight.Text(), "");
  weight.SetItems({"Heavy", "Light"});
  EXPECT_TRUE(recorder_.Take().empty()) << "code raised a change";

  // Typing: a change per key; the typed text names an item ignoring letter case.
  TypeIntoList("CBWeight", "lig");
  EXPECT_EQ(recorder_.Take(), std::vector<Event>(3, Change("CBWeight")));
  EXPECT_EQ(weight.ItemIndex(), -1);
  TypeIntoList("CBWeight", "LIGHT");
  recorder_.Take();
  EXPECT_EQ(weight.ItemIndex(), 1);
  EXPECT_EQ(weight.Text(), "LIGHT");

  // The connection list's typed text never names an entry.
  C().CBConnects->SetItems({"COM1", "COM2"});
  TypeIntoList("CBConnects", "COM2");
  EXPECT_EQ(C().CBConnects->ItemIndex(), -1);
  EXPECT_EQ(C().CBConnects->Text(), "COM2");
  recorder_.Take();

  // Choosing with the arrow key: the item's text is the list's text at once.
  weight.SetItemIndex(0);
  const HWND edit = ::GetWindow(Handle("CBWeight"), GW_CHILD);
  ::SendMessageA(edit, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({Change("CBWeight")}));
  EXPECT_EQ(weight.ItemIndex(), 1);
  EXPECT_EQ(weight.Text(), "Light");

  // About to drop down.
  ::SendMessageA(Handle("CBConnects"), CB_SHOWDROPDOWN, TRUE, 0);
  ::SendMessageA(Handle("CBConnects"), CB_SHOWDROPDOWN, FALSE, 0);
  const std::vector<Event> dropped = recorder_.Take();
  ASSERT_FALSE(dropped.empty());
  EXPECT_EQ(dropped.front(), (Event{"CBConnects", ControlEvent::DropDown, 0}));
}

TEST_F(Controls, ScrollBarRaisesChangeForEveryMoveWhoeverMakesIt) {
  window::ScrollBar& force = *C().SBForce;
  force.SetPosition(150);
  force.SetPosition(150);  // no move
  force.SetPosition(1000);
  EXPECT_EQ(force.Position(), 400);
  force.SetMax(250);  // pulls the position down
  EXPECT_EQ(force.Position(), 250);
  force.SetMax(300);  // leaves it
  EXPECT_EQ(recorder_.Take(), std::vector<Event>(3, Change("SBForce")));
  EXPECT_EQ(::SendMessageA(Handle("SBForce"), SBM_GETPOS, 0, 0), 250);

  // The user: the arrow keys on the focused bar, one step each.
  ::SendMessageA(Handle("SBForce"), WM_KEYDOWN, VK_RIGHT, 0);
  ::SendMessageA(Handle("SBForce"), WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(force.Position(), 251);
  ::SendMessageA(Handle("SBForce"), WM_KEYDOWN, VK_LEFT, 0);
  ::SendMessageA(Handle("SBForce"), WM_KEYUP, VK_LEFT, 0);
  EXPECT_EQ(force.Position(), 250);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>(2, Change("SBForce")));
}

TEST_F(Controls, SpinnerReportsWhereEachStepLeadsAlsoBeyondItsRange) {
  const HWND spinner = Handle("UpDown1");
  RECT box;
  ::GetClientRect(spinner, &box);
  auto click = [&](bool up) {
    const LPARAM at = MAKELPARAM(box.right / 2, up ? 2 : box.bottom - 2);
    ::SendMessageA(spinner, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageA(spinner, WM_LBUTTONUP, 0, at);
  };
  click(true);
  click(true);
  click(false);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({{"UpDown1", ControlEvent::Step, 1},
                                                  {"UpDown1", ControlEvent::Step, 2},
                                                  {"UpDown1", ControlEvent::Step, 1}}));
  ::SendMessageA(spinner, UDM_SETPOS32, 0, 100);
  click(true);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({{"UpDown1", ControlEvent::Step, 101}}));
  EXPECT_EQ(::SendMessageA(spinner, UDM_GETPOS32, 0, 0), 100);
}

TEST_F(Controls, PageTurnedByTheUserRaisesPageChangeAndShowsItsPage) {
  const HWND tabs = Handle("TSSetting");
  EXPECT_TRUE(::GetWindowLongPtrA(Handle("TabSheet1"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(::GetWindowLongPtrA(Handle("TabSheet2"), GWL_STYLE) & WS_VISIBLE);
  RECT second;
  ASSERT_TRUE(::SendMessageA(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  const LPARAM at = MAKELPARAM((second.left + second.right) / 2, (second.top + second.bottom) / 2);
  ::SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(tabs, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({{"TSSetting", ControlEvent::PageChange, 0}}));
  EXPECT_FALSE(::GetWindowLongPtrA(Handle("TabSheet1"), GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(::GetWindowLongPtrA(Handle("TabSheet2"), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Controls, ButtonsAndLabels) {
  ::SendMessageA(Handle("BuScale1"), BM_CLICK, 0, 0);
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({{"BuScale1", ControlEvent::Click, 0}}));
  C().BuDOVOVUpdate->SetShown(true);
  EXPECT_TRUE(::GetWindowLongPtrA(Handle("BuDOVOVUpdate"), GWL_STYLE) & WS_VISIBLE);
  C().BuDOVOVUpdate->SetEnabled(true);
  EXPECT_TRUE(::IsWindowEnabled(Handle("BuDOVOVUpdate")));

  // A label shows its text literally and takes its size.
  for (const std::string text : {"&Orca <b>60</b>", "", "a much longer model name than before",
                                 "Schneidmesser-Versatz \xC3\x9F \xC3\xA4 \xC5\x82 \xC3\xA9"}) {
    C().LaMName->SetCaption(text);
    EXPECT_EQ(C().LaMName->Caption(), text);
    RECT box;
    ::GetWindowRect(Handle("LaMName"), &box);
    EXPECT_EQ(box.right - box.left, TextSizeAt(text, 96).cx) << text;
  }
}

// Every text reaches the controls as the UTF-16 of the display table, read back here through the
// W calls, as the Qt face shows it: labels, edits, and a list's items and field.
TEST_F(Controls, TextsShowAsTheDisplayTableSays) {
  for (const DisplayTextCase& c : DisplayTextCases()) {
    SCOPED_TRACE(c.what);
    const std::wstring shown(c.shown.begin(), c.shown.end());
    C().LaMName->SetCaption(c.text);
    EXPECT_EQ(WideTextOf(Handle("LaMName")), shown);
    EXPECT_EQ(C().LaMName->Caption(), Utf8Of(shown));
    C().EdMeasure_x->SetText(c.text);
    EXPECT_EQ(WideTextOf(Handle("EdMeasure_x")), shown);
    EXPECT_EQ(C().EdMeasure_x->Text(), Utf8Of(shown));
    C().CBConnects->SetItems({c.text, "COM1"});
    std::wstring item(shown.size() + 1, L'\0');
    const LRESULT copied = ::SendMessageW(Handle("CBConnects"), CB_GETLBTEXT, 0,
                                          reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    EXPECT_EQ(item, shown);
    C().CBConnects->SetItemIndex(0);
    EXPECT_EQ(WideTextOf(Handle("CBConnects")), shown);
  }
  recorder_.Take();

  // A byte alone is its character in the system's own Windows-1252, where that code page has one.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t system = 0;
    ASSERT_EQ(::MultiByteToWideChar(1252, 0, &narrow, 1, &system, 1), 1);
    const bool defined = system < 0x80 || system > 0x9F;
    C().EdMeasure_x->SetText(std::string(1, narrow));
    EXPECT_EQ(WideTextOf(Handle("EdMeasure_x")), std::wstring(1, defined ? system : L'\xFFFD'))
        << "byte " << byte;
  }
}

TEST_F(Controls, TimerStartedAgainWhileRunningTicksOneIntervalAfterTheFirstStart) {
  const auto start = std::chrono::steady_clock::now();
  C().Timer3->Start();
  WaitFor([] { return false; }, 150ms);
  C().Timer3->Start();  // leaves the running timer alone
  std::chrono::steady_clock::duration first{};
  ASSERT_TRUE(WaitFor(
      [&] {
        first = std::chrono::steady_clock::now() - start;
        return !recorder_.events.empty();
      },
      2s));
  C().Timer3->Stop();
  EXPECT_EQ(recorder_.Take(), std::vector<Event>({{"Timer3", ControlEvent::Tick, 0}}));
  // 200 ms after the first start, not after the second (350 ms), with room for a loaded machine.
  EXPECT_LT(first, 275ms);
  WaitFor([] { return false; }, 200ms);
  EXPECT_TRUE(recorder_.Take().empty()) << "a stopped timer ticked";
}

// The serial component's event thread hands a call to the window thread and waits until it has
// run there: the call runs only when the window handles its messages, on the window's thread.
TEST(WindowHandOff, WorkerWaitsUntilTheWindowThreadRanItsCall) {
  ui::win32::MainWindow window;
  WindowDispatcher& dispatcher = window.Form().Dispatcher();
  const DWORD windowThread = ::GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> cancel{false};
  std::thread worker([&] {
    dispatcher.RunAndWait([&] { ranOn = ::GetCurrentThreadId(); }, cancel);
    returned = true;
  });
  // Not before the window handles its messages.
  ::Sleep(150);
  EXPECT_EQ(ranOn.load(), 0u);
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }, 3s));
  EXPECT_EQ(ranOn.load(), windowThread);
  worker.join();
}

// The window moved to a monitor of another DPI: WM_DPICHANGED lays the whole table out anew at
// that DPI (client area, every control's place and size, the font), at the place the system
// suggests, and back again.
TEST(WindowDpi, DpiChangedLaysTheWindowOutAnewAtTheNewDpi) {
  ui::win32::MainWindow window;
  const HWND form = window.Handle();
  ASSERT_EQ(LayoutFaults(form, 96), std::vector<std::string>());
  for (const int dpi : {144, 120, 96}) {
    SCOPED_TRACE(dpi);
    RECT suggested{40, 30, 40 + ::MulDiv(400, dpi, 96), 30 + ::MulDiv(500, dpi, 96)};
    ::SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(LayoutFaults(form, dpi), std::vector<std::string>());
    RECT frame;
    ::GetWindowRect(form, &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 30);
    // The font, as a label shows it.
    const HFONT font = reinterpret_cast<HFONT>(
        ::SendMessageW(ControlOf(form, RowIndex("BuConnect")), WM_GETFONT, 0, 0));
    LOGFONTW described{};
    ASSERT_NE(::GetObjectW(font, sizeof described, &described), 0);
    EXPECT_EQ(described.lfHeight, -::MulDiv(window::MainFormLayout().fontPixelHeight, dpi, 96));
  }
}

// What the close test does within the box's own message loop, a step per tick of a thread timer.
// A WM_TIMER is made only when no other message waits, so each step comes after the messages of
// the one before have been handled.
struct InTheBox {
  HWND form = nullptr;
  // Asks the window to close, as another program does.
  std::function<void()> close;
  const std::vector<std::string>* routed = nullptr;
  int step = 0;
  // Whether the window still stood after each close.
  std::vector<bool> stood;
};
InTheBox* g_inTheBox = nullptr;

// Runs this thread's messages, as the program's own loop would, until the window asks the loop to
// end (WM_QUIT); false when it has not within limit.
bool RunUntilQuit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return true;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return false;
}

BOOL CALLBACK FindBox(HWND handle, LPARAM found) {
  if (ClassOf(handle) != "#32770" || !::IsWindowVisible(handle)) return TRUE;
  *reinterpret_cast<HWND*>(found) = handle;
  return FALSE;
}

void CALLBACK StepInTheBox(HWND, UINT, UINT_PTR, DWORD) {
  InTheBox& t = *g_inTheBox;
  HWND box = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
  if (box == nullptr) return;
  const bool ticked = std::count(t.routed->begin(), t.routed->end(), "Timer3Timer") > 0;
  switch (t.step) {
    case 0:
      t.close();
      ++t.step;
      return;
    case 1:
      // A second close, after Timer3's tick (started by the press) ran within the box.
      if (!ticked) return;
      t.stood.push_back(::IsWindow(t.form) != 0);
      t.close();
      ++t.step;
      return;
    case 2:
      t.stood.push_back(::IsWindow(t.form) != 0);
      ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      ++t.step;
      return;
    default:
      return;
  }
}

// A WM_CLOSE that comes while a handler's message box is open (posted by another program, or sent
// by it) leaves the window and its state standing under the handler, also after a timer's tick
// within the box and a second close; once the handler has returned, the window closes and its
// message loop is told to end.
TEST(WindowClose, ACloseWhileAHandlersBoxIsOpenIsCarriedOutOnceTheHandlerHasReturned) {
  struct Case {
    const char* what;
    bool post;
  };
  const Case cases[] = {{"posted", true}, {"sent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormDependencies deps;
    deps.timer3Interval = 100ms;
    ui::win32::MainWindow shown(std::move(deps));
    const HWND form = shown.Handle();
    std::vector<std::string> routed;
    shown.Form().ObserveRoutes([&](const window::EventRoute& route, std::int16_t) {
      routed.push_back(window::HandlerName(route));
    });
    InTheBox inTheBox;
    inTheBox.form = form;
    inTheBox.close = [&] {
      if (c.post) {
        ::PostMessageA(form, WM_CLOSE, 0, 0);
      } else {
        ::SendMessageA(form, WM_CLOSE, 0, 0);
      }
    };
    inTheBox.routed = &routed;
    g_inTheBox = &inTheBox;
    const UINT_PTR steps = ::SetTimer(nullptr, 0, 20, &StepInTheBox);
    // "Scaling Test" with no cutter connected: its handler says so in a box, and returns once the
    // box is dismissed.
    ::SendMessageA(ControlOf(form, RowIndex("BuScale1")), BM_CLICK, 0, 0);
    ::KillTimer(nullptr, steps);
    g_inTheBox = nullptr;

    EXPECT_EQ(inTheBox.step, 3);
    EXPECT_EQ(inTheBox.stood, std::vector<bool>({true, true}));
    EXPECT_EQ(routed, std::vector<std::string>({"BuScale1Click", "Timer3Timer"}));
    // The close comes back once the handler has returned.
    EXPECT_TRUE(::IsWindow(form));
    EXPECT_TRUE(RunUntilQuit(2s));
    EXPECT_FALSE(::IsWindow(form));
  }
}

}  // namespace
}  // namespace kolt2::test
