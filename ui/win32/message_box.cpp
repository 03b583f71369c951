// The modal message box with one OK button.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

constexpr char kCaptionOfBoxes[] = "KOLT2";

}  // namespace

void ShowMessage(HWND owner, std::string_view text, bool error) {
  ::MessageBoxA(owner, std::string(text).c_str(), kCaptionOfBoxes,
                MB_OK | (error ? MB_ICONERROR : 0u));
}

}  // namespace kolt2::ui::win32
