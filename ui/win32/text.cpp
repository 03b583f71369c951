// Where text crosses between the handlers, which hold UTF-8, and the controls, which hold UTF-16:
// every text goes through window/display_text.h, as in the Qt face.
#include <algorithm>

#include "ui/win32/controls.h"
#include "window/display_text.h"

namespace kolt2::ui::win32 {

// Windows' wchar_t is one UTF-16 code unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::string_view text) {
  const std::u16string shown = window::ToDisplay(text);
  return std::wstring(shown.begin(), shown.end());
}

std::string Utf8(std::wstring_view text) {
  return window::FromDisplay(std::u16string(text.begin(), text.end()));
}

std::string WindowText(HWND handle) {
  const int length = ::GetWindowTextLengthW(handle);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(handle, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
  return Utf8(text);
}

void SetText(HWND handle, std::string_view text) {
  ::SetWindowTextW(handle, Wide(text).c_str());
}

void ControlWindow::Rescale(RECT box, int /*dpi*/, HFONT font) {
  ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::SetWindowPos(handle_, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShapeNamedByText(const window::ControlRow& row, Creating& creating,
                      ControlWindow* /*container*/) {
  creating.text = std::string(window::AccessibleName(row));
}

}  // namespace kolt2::ui::win32
