// Labels: STATIC controls that show their text literally, size themselves to it, and draw on the
// button face or on a background of their own.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

class LabelControl final : public ControlWindow, public window::Label {
 public:
  LabelControl(const window::ControlRow& row, HWND handle, const Making& m)
      : ControlWindow(row, handle, m.sink), font_(m.font), caption_(row.caption) {
    if (row.background) {
      color_ = RGB(row.background->red, row.background->green, row.background->blue);
      brush_ = ::CreateSolidBrush(color_);
    }
    Fit();
  }
  ~LabelControl() override {
    if (brush_ != nullptr) ::DeleteObject(brush_);
  }
  LabelControl(const LabelControl&) = delete;
  LabelControl& operator=(const LabelControl&) = delete;

  std::string Caption() const override { return caption_; }
  void SetCaption(std::string_view caption) override {
    caption_ = std::string(caption);
    SetText(Handle(), caption_);
    Fit();
  }

  // In the window-text colour, on the button face or the label's own background.
  bool OnColor(HDC dc, LRESULT& result) override {
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, brush_ != nullptr ? color_ : ::GetSysColor(COLOR_BTNFACE));
    result =
        reinterpret_cast<LRESULT>(brush_ != nullptr ? brush_ : ::GetSysColorBrush(COLOR_BTNFACE));
    return true;
  }

 private:
  // The size of the text in the label's font, on one line, with no prefix character.
  void Fit() {
    HDC dc = ::GetDC(Handle());
    if (dc == nullptr) return;
    HGDIOBJ old = ::SelectObject(dc, font_);
    RECT box{0, 0, 0, 0};
    // An empty text still has the height of a line.
    const std::string measured = caption_.empty() ? std::string(" ") : caption_;
    ::DrawTextA(dc, measured.c_str(), static_cast<int>(measured.size()), &box,
                DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(Handle(), dc);
    const int width = caption_.empty() ? 0 : box.right - box.left;
    ::SetWindowPos(Handle(), nullptr, 0, 0, width, box.bottom - box.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const HFONT font_;
  std::string caption_;
  COLORREF color_ = 0;
  HBRUSH brush_ = nullptr;  // none: the button face's
};

}  // namespace

std::unique_ptr<ControlWindow> WrapLabel(const window::ControlRow& row, HWND handle,
                                         const Making& m) {
  return std::make_unique<LabelControl>(row, handle, m);
}

}  // namespace kolt2::ui::win32
