// The modal message box with one OK button.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

constexpr wchar_t kCaptionOfBoxes[] = L"KOLT2";

}  // namespace

void ShowMessage(HWND owner, std::string_view text, bool error) {
  ::MessageBoxW(owner, Wide(text).c_str(), kCaptionOfBoxes, MB_OK | (error ? MB_ICONERROR : 0u));
}

}  // namespace kolt2::ui::win32
