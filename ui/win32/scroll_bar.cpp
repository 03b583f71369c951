// The horizontal scroll bar: every change of position raises Change, whoever makes it.
#include <algorithm>

#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

// Holds the position itself, kept within min_ to max_, and writes it out to the native bar. The
// bar is read back only for the thumb's place during a drag.
class ScrollBarControl final : public ControlWindow, public window::ScrollBar {
 public:
  // A row with minimum 5 and maximum 3 gets max_ 5, so std::clamp has a valid range. Nothing is
  // raised here, as Apply is called directly.
  ScrollBarControl(const window::ControlRow& row, HWND handle, window::EventSink& sink)
      : ControlWindow(row, handle, sink),
        min_(row.minimum),
        max_(std::max(row.minimum, row.maximum)),
        position_(std::clamp(row.position, min_, max_)) {
    Apply();
  }

  int Position() const override { return position_; }
  void SetPosition(int position) override { MoveTo(position); }
  void SetMax(int max) override {
    max_ = std::max(min_, max);
    // Needed before MoveTo, which returns early when the position still fits and would leave the
    // bar with its old range. At position 8, SetMax(5) moves to 5 and raises Change; SetMax(9)
    // raises nothing.
    Apply();
    MoveTo(position_);
  }

  void OnScroll(int request) override {
    switch (request) {
      case SB_LINELEFT:
      case SB_PAGELEFT:
        MoveTo(position_ - 1);
        return;
      case SB_LINERIGHT:
      case SB_PAGERIGHT:
        MoveTo(position_ + 1);
        return;
      case SB_LEFT:
        MoveTo(min_);
        return;
      case SB_RIGHT:
        MoveTo(max_);
        return;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        // nTrackPos carries 32 bits, while the scroll message itself has room for only 16.
        info.fMask = SIF_TRACKPOS;
        if (::GetScrollInfo(Handle(), SB_CTL, &info)) MoveTo(info.nTrackPos);
        return;
      }
      default:
        return;
    }
  }

 private:
  // Every change of position, whoever makes it, runs the change handler.
  void MoveTo(int position) {
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    // Stored before Raise, so a handler that asks for Position gets the new value.
    position_ = position;
    Apply();
    Raise(ControlEvent::Change);
  }

  void Apply() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = min_;
    info.nMax = max_;
    info.nPage = 0;
    info.nPos = position_;
    ::SetScrollInfo(Handle(), SB_CTL, &info, TRUE);
  }

  const int min_;
  int max_;
  int position_;
};

}  // namespace

std::unique_ptr<ControlWindow> WrapScrollBar(const window::ControlRow& row, HWND handle,
                                             const Making& m) {
  return std::make_unique<ScrollBarControl>(row, handle, m.sink);
}

}  // namespace kolt2::ui::win32
