// Single-line edits, framed by a sunken edge unless the row says otherwise; they raise no event.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

class EditControl final : public ControlWindow, public window::Edit {
 public:
  using ControlWindow::ControlWindow;

  std::string Text() const override { return WindowText(Handle()); }
  void SetText(std::string_view text) override { win32::SetText(Handle(), text); }
};

}  // namespace

void ShapeEdit(const window::ControlRow& row, Creating& creating, ControlWindow* /*container*/) {
  if (row.framed) creating.exStyle |= WS_EX_CLIENTEDGE;
}

std::unique_ptr<ControlWindow> WrapEdit(const window::ControlRow& row, HWND handle,
                                        const Making& m) {
  return std::make_unique<EditControl>(row, handle, m.sink);
}

}  // namespace kolt2::ui::win32
