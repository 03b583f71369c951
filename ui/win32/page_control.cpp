// The page control (SysTabControl32) and its pages: child windows of the main window laid over
// the tabs' display area. A page turned by the user is shown and raises PageChange.
#include <vector>

#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

class PageControlControl final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  // A tab for the next page; the page's window follows with AttachPage once the tabs' row,
  // and so the area left for the pages, is known.
  void AddTab(std::string_view caption) {
    std::string text(caption);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    const auto index = static_cast<WPARAM>(::SendMessageA(Handle(), TCM_GETITEMCOUNT, 0, 0));
    ::SendMessageA(Handle(), TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item));
  }
  void AttachPage(HWND page) { pages_.push_back(page); }

  // The area of the page control that its pages cover, in its parent's coordinates.
  RECT PageArea() const {
    RECT area;
    ::GetClientRect(Handle(), &area);
    ::SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    ::MapWindowPoints(Handle(), ::GetParent(Handle()), reinterpret_cast<POINT*>(&area), 2);
    return area;
  }

  // The page that the row says is shown at start, raising nothing.
  void Settle() override { Show(Row().position); }

  LRESULT OnNotify(const NMHDR& header) override {
    if (header.code == static_cast<UINT>(TCN_SELCHANGE)) {
      ShowSelected();
      Raise(ControlEvent::PageChange);
    }
    return 0;
  }

 private:
  void Show(int index) {
    ::SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowSelected();
  }

  void ShowSelected() {
    const auto selected = static_cast<std::size_t>(::SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
    for (std::size_t i = 0; i < pages_.size(); ++i)
      ::ShowWindow(pages_[i], i == selected ? SW_SHOWNA : SW_HIDE);
  }

  std::vector<HWND> pages_;
};

class PageWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;
};

}  // namespace

std::unique_ptr<ControlWindow> WrapPageControl(const window::ControlRow& row, HWND handle,
                                               const Making& m) {
  return std::make_unique<PageControlControl>(row, handle, m.sink);
}

// The page's tab comes first: the tabs' row decides the area left for the page. The page stands
// hidden until its page control shows it, and the keyboard goes through it to its controls.
void ShapePage(const window::ControlRow& row, Creating& creating, ControlWindow* container) {
  auto& pages = static_cast<PageControlControl&>(*container);
  pages.AddTab(row.caption);
  creating.box = pages.PageArea();
  creating.style &= ~static_cast<DWORD>(WS_VISIBLE | WS_TABSTOP);
  creating.exStyle |= WS_EX_CONTROLPARENT;
}

std::unique_ptr<ControlWindow> WrapPage(const window::ControlRow& row, HWND handle,
                                        const Making& m) {
  static_cast<PageControlControl&>(*m.container).AttachPage(handle);
  return std::make_unique<PageWindow>(row, handle, m.sink);
}

}  // namespace kolt2::ui::win32
