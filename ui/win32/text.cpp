// Where text crosses between the controls and the handlers.
#include <algorithm>

#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

std::string WindowText(HWND handle) {
  const int length = ::GetWindowTextLengthA(handle);
  if (length <= 0) return {};
  // One character more than the text, for the zero that GetWindowTextA writes at the end.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(handle, text.data(), length + 1);
  // The announced length may exceed what is really copied, so the string is cut to the copied
  // count, which also drops the zero.
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

void SetText(HWND handle, std::string_view text) {
  ::SetWindowTextA(handle, std::string(text).c_str());
}

void ShapeNamedByText(const window::ControlRow& row, Creating& creating,
                      ControlWindow* /*container*/) {
  creating.text = std::string(window::AccessibleName(row));
}

}  // namespace kolt2::ui::win32
