// Free-standing vertical spinners: UDN_DELTAPOS raises Step with the position the step leads to.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

class UpDownControl final : public ControlWindow {
 public:
  UpDownControl(const window::ControlRow& row, HWND handle, const Making& m)
      : ControlWindow(row, handle, m.sink) {
    // Some systems narrow a spinner without buddy to their own width when they create it.
    const RECT& box = m.created.box;
    ::SetWindowPos(Handle(), nullptr, 0, 0, box.right - box.left, box.bottom - box.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageA(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(row.minimum),
                   static_cast<LPARAM>(row.maximum));
    ::SendMessageA(Handle(), UDM_SETPOS32, 0, static_cast<LPARAM>(row.position));
  }

  LRESULT OnNotify(const NMHDR& header) override {
    if (header.code == static_cast<UINT>(UDN_DELTAPOS)) {
      const auto& step = reinterpret_cast<const NMUPDOWN&>(header);
      Raise(ControlEvent::Step, step.iPos + step.iDelta);
    }
    return 0;  // the step goes ahead
  }
};

}  // namespace

std::unique_ptr<ControlWindow> WrapUpDown(const window::ControlRow& row, HWND handle,
                                          const Making& m) {
  return std::make_unique<UpDownControl>(row, handle, m);
}

}  // namespace kolt2::ui::win32
