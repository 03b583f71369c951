// Push buttons: BN_CLICKED raises Click.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

// The handlers call it through window::Button, while notifications from Windows come in through
// the ControlWindow side.
class ButtonControl final : public ControlWindow, public window::Button {
 public:
  using ControlWindow::ControlWindow;

  void SetEnabled(bool enabled) override { ::EnableWindow(Handle(), enabled ? TRUE : FALSE); }
  // SW_SHOWNA shows the button without activating it.
  void SetShown(bool shown) override { ::ShowWindow(Handle(), shown ? SW_SHOWNA : SW_HIDE); }

  void OnCommand(int code) override {
    // Other notification codes are dropped without an event.
    if (code == BN_CLICKED) Raise(ControlEvent::Click);
  }
};

}  // namespace

// The caller owns the wrapper; m.sink receives its clicks.
std::unique_ptr<ControlWindow> WrapButton(const window::ControlRow& row, HWND handle,
                                          const Making& m) {
  return std::make_unique<ButtonControl>(row, handle, m.sink);
}

}  // namespace kolt2::ui::win32
