// kolt2.exe's window as it opens, read from outside the program as any other program (or an
// accessibility tool) sees it: the frame, every control of the layout table where the table puts
// it, in the window's font, in its start state, and the keyboard's way through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "tests/ui_win32/kolt2_program.h"
#include "tests/ui_win32/window_driver.h"

namespace kolt2::test {
namespace {

using window::ControlKind;
using window::ControlRow;

const std::map<ControlKind, std::string> kClasses = {
    {ControlKind::Label, "Static"},
    {ControlKind::Button, "Button"},
    {ControlKind::DropDownList, "ComboBox"},
    {ControlKind::Edit, "Edit"},
    {ControlKind::ScrollBar, "ScrollBar"},
    {ControlKind::UpDown, "msctls_updown32"},
    {ControlKind::PageControl, "SysTabControl32"},
    {ControlKind::Page, "KOLT2Page"},
};

std::string Describe(const ControlRow& row, int index) {
  return row.name.empty() ? "row " + std::to_string(index) + " \"" + std::string(row.caption) + "\""
                          : std::string(row.name);
}

class Layout : public ::testing::Test {
 protected:
  Kolt2Window window_{Kolt2Program()};
};

TEST_F(Layout, FixedFrameWithTheClientAreaAtItsPlace) {
  const window::FormLayout& layout = window::MainFormLayout();
  const HWND form = window_.Form();
  EXPECT_EQ(TextOf(form), "KOLT2");
  const auto style = static_cast<DWORD>(::GetWindowLongPtrA(form, GWL_STYLE));
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_HSCROLL | WS_VSCROLL),
            0u);
  RECT client;
  ::GetClientRect(form, &client);
  EXPECT_EQ(client.right - client.left, layout.clientWidth);
  EXPECT_EQ(client.bottom - client.top, layout.clientHeight);
  RECT frame;
  ::GetWindowRect(form, &frame);
  EXPECT_EQ(frame.left, layout.left);
  EXPECT_EQ(frame.top, layout.top);
}

TEST_F(Layout, EveryControlOfTheTableWhereAndAsTheTableSays) {
  const auto rows = window::MainFormLayout().controls;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    const int index = static_cast<int>(i);
    SCOPED_TRACE(Describe(row, index));
    const HWND handle = window_.ControlAt(index);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ClassOf(handle), kClasses.at(row.kind));
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(handle, GWL_STYLE));
    EXPECT_EQ(::IsWindowEnabled(handle) != 0, row.enabled);
    if (row.kind != ControlKind::Page) {
      EXPECT_EQ((style & WS_VISIBLE) != 0, row.shown);
    }
    EXPECT_EQ((style & WS_TABSTOP) != 0, row.tabOrder >= 0);
    if (row.kind == ControlKind::Page) continue;  // placed by its page control

    RECT box;
    ::GetWindowRect(handle, &box);
    ::MapWindowPoints(nullptr, ::GetParent(handle), reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.left, row.left);
    EXPECT_EQ(box.top, row.top);
    const std::string text = TextOf(handle);
    switch (row.kind) {
      case ControlKind::Label: {
        // Sized to the text in the window's font.
        const SIZE size = TextSizeAt(row.caption, 96);
        EXPECT_EQ(text, row.caption);
        EXPECT_EQ(box.right - box.left, size.cx);
        EXPECT_EQ(box.bottom - box.top, size.cy);
        break;
      }
      case ControlKind::DropDownList: {
        EXPECT_EQ(box.right - box.left, row.width);
        EXPECT_EQ(box.bottom - box.top, row.height);
        EXPECT_EQ(text, "");
        EXPECT_EQ(window_.ItemIndex(row.name), -1);
        const std::vector<std::string> expected(row.items.begin(), row.items.end());
        EXPECT_EQ(window_.Items(row.name), expected);
        break;
      }
      default:
        EXPECT_EQ(box.right - box.left, row.width);
        EXPECT_EQ(box.bottom - box.top, row.height);
        if (row.kind == ControlKind::Button || row.kind == ControlKind::Edit) {
          EXPECT_EQ(text, row.caption);
        }
        break;
    }
    if (row.kind == ControlKind::Edit) {
      const auto ex = static_cast<DWORD>(::GetWindowLongPtrA(handle, GWL_EXSTYLE));
      EXPECT_EQ((ex & WS_EX_CLIENTEDGE) != 0, row.framed);
    }
  }
  // The page shown at start, and the other one hidden.
  EXPECT_TRUE(window_.Visible("TabSheet1"));
  EXPECT_FALSE(window_.Visible("TabSheet2"));
  EXPECT_EQ(window_.ScrollPosition("SBForce"), Row("SBForce").position);
}

// The button face behind everything, and sky blue behind the step captions of "Adjust".
TEST_F(Layout, ButtonFaceBackgroundAndSkyBlueStepCaptions) {
  window_.TurnToPage(1);
  ASSERT_TRUE(WaitFor([&] { return window_.Visible("TabSheet2"); }, kReactLimit));
  auto pixel = [](POINT at) {
    const Picture one = Capture(RECT{at.x, at.y, at.x + 1, at.y + 1});
    return RGB(one.bgr[2], one.bgr[1], one.bgr[0]);
  };
  POINT client{0, 0};
  ::ClientToScreen(window_.Form(), &client);
  // The page is painted once its first sky-blue caption is on the screen.
  const auto rows = window::MainFormLayout().controls;
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const ControlRow& row) { return row.background.has_value(); });
  ASSERT_NE(first, rows.end());
  RECT firstBox;
  ::GetWindowRect(window_.ControlAt(static_cast<int>(first - rows.begin())), &firstBox);
  const window::Rgb sky = *first->background;
  WaitFor(
      [&] {
        return pixel({firstBox.left, firstBox.top}) == RGB(sky.red, sky.green, sky.blue);
      },
      kReactLimit);
  EXPECT_EQ(pixel({client.x + 2, client.y + 200}), ::GetSysColor(COLOR_BTNFACE));
  int filled = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].background) continue;
    SCOPED_TRACE(std::string(rows[i].caption));
    RECT box;
    ::GetWindowRect(window_.ControlAt(static_cast<int>(i)), &box);
    const window::Rgb rgb = *rows[i].background;
    EXPECT_EQ(pixel({box.left, box.top}), RGB(rgb.red, rgb.green, rgb.blue));
    EXPECT_EQ(pixel({box.right - 1, box.bottom - 1}), RGB(rgb.red, rgb.green, rgb.blue));
    ++filled;
  }
  EXPECT_GT(filled, 0);
}

// Buttons, fixed captions and pages by their text; the scroll bar, the spinners and the page
// control by their window text, which they do not draw; edits and lists, whose text is their
// value, by the label right before them in the window order, where accessibility tools look for
// an edit's name. Labels that show a value are read as their value, as static text always is.
TEST_F(Layout, EveryControlNamedAsInTheQtWindow) {
  const auto rows = window::MainFormLayout().controls;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    if (row.kind == ControlKind::Label && !row.name.empty()) continue;
    SCOPED_TRACE(Describe(row, static_cast<int>(i)));
    const HWND handle = window_.ControlAt(static_cast<int>(i));
    ASSERT_NE(handle, nullptr);
    const std::string name(window::AccessibleName(row));
    if (row.kind == ControlKind::Edit || row.kind == ControlKind::DropDownList) {
      const HWND label = ::GetWindow(handle, GW_HWNDPREV);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(ClassOf(label), "Static");
      EXPECT_EQ(TextOf(label), name);
    } else {
      EXPECT_EQ(TextOf(handle), name);
    }
  }
}

TEST_F(Layout, TabGoesThroughTheControlsInTheTablesOrder) {
  const auto rows = window::MainFormLayout().controls;
  auto nameOf = [&](HWND focus) -> std::string {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (window_.ControlAt(static_cast<int>(i)) == focus) return std::string(rows[i].name);
    return "?" + ClassOf(focus);
  };
  for (const std::string_view page : {"TabSheet1", "TabSheet2"}) {
    SCOPED_TRACE(std::string(page));
    if (page == "TabSheet2") {
      window_.TurnToPage(1);
      ASSERT_TRUE(WaitFor([&] { return window_.Visible("TabSheet2"); }, kReactLimit));
    }
    // The stops that take the focus: enabled and shown, on the window or the page shown.
    std::vector<std::pair<int, std::string>> stops;
    for (const ControlRow& row : rows) {
      if (row.tabOrder < 0 || !row.enabled || !row.shown) continue;
      if (row.parent != window::kWindowName && row.parent != page) continue;
      stops.emplace_back(row.tabOrder, std::string(row.name));
    }
    std::sort(stops.begin(), stops.end());
    std::vector<std::string> cycle;
    for (const auto& stop : stops) cycle.push_back(stop.second);

    // Once round from wherever the focus is, and one more step to see it wrap.
    const std::string first = nameOf(window_.Focus());
    const auto at = std::find(cycle.begin(), cycle.end(), first);
    ASSERT_NE(at, cycle.end()) << "the focus is on " << first;
    std::vector<std::string> expected;
    std::vector<std::string> visited{first};
    for (std::size_t i = 0; i <= cycle.size(); ++i)
      expected.push_back(cycle[(static_cast<std::size_t>(at - cycle.begin()) + i) % cycle.size()]);
    // Each Tab moves the focus: the next stop is read once it has moved.
    HWND focus = window_.Focus();
    for (std::size_t i = 1; i < expected.size(); ++i) {
      Kolt2Window::Key(VK_TAB);
      focus = window_.WaitForFocusOff(focus);
      visited.push_back(nameOf(focus));
    }
    EXPECT_EQ(visited, expected);

    // Back again with Shift+Tab.
    Kolt2Window::Key(VK_TAB, true);
    EXPECT_EQ(nameOf(window_.WaitForFocusOff(focus)), expected[expected.size() - 2]);
  }
}

// The screen's DPI for the programs that start while this stands: wine takes it from the
// registry value that its configuration's "Screen resolution" sets, as each program starts. The
// value before is put back as soon as the program has started, so that no other test meets it.
class ScreenDpi {
 public:
  explicit ScreenDpi(DWORD dpi) {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                          nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the desktop's settings in the registry");
    DWORD size = sizeof before_;
    had_ = ::RegQueryValueExW(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&before_),
                              &size) == ERROR_SUCCESS;
    ::RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  }
  ~ScreenDpi() {
    if (had_) {
      ::RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_),
                       sizeof before_);
    } else {
      ::RegDeleteValueW(key_, kValue);
    }
    ::RegCloseKey(key_);
  }
  ScreenDpi(const ScreenDpi&) = delete;
  ScreenDpi& operator=(const ScreenDpi&) = delete;

 private:
  static constexpr const wchar_t* kValue = L"LogPixels";
  HKEY key_ = nullptr;
  DWORD before_ = 0;
  bool had_ = false;
};

// kolt2.exe on a screen at 144 DPI (a display scale of 150 %): it declares itself aware of the
// DPI, so the system leaves it sharp, and lays the table out at 1.5 times its size.
TEST(LayoutAt144Dpi, ClientAreaAndEveryControlAtOneAndAHalfTimesItsPlace) {
  // This process reads kolt2.exe's windows in their own pixels, with no scaling of the
  // system's in between.
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  const FARPROC found =
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
  ASSERT_NE(found, nullptr);
  reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(found))(
      reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
  std::optional<Kolt2Window> window;
  {
    const ScreenDpi dpi(144);
    window.emplace(Kolt2Program());
  }
  RECT client;
  ::GetClientRect(window->Form(), &client);
  EXPECT_EQ(client.right - client.left, 467);
  EXPECT_EQ(client.bottom - client.top, 591);
  // Every control at 1.5 times its place and size, each label sized to its text in the font at
  // 144 DPI (Arial bold, 20 pixels).
  EXPECT_EQ(LayoutFaults(window->Form(), 144), std::vector<std::string>());
}

}  // namespace
}  // namespace kolt2::test
