#include "ui/win32/dpi.h"

namespace kolt2::ui::win32 {

namespace {

// A function of user32 that only later systems have; null where it is missing.
template <typename Function>
Function Later(const char* name) {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const FARPROC found = user32 != nullptr ? ::GetProcAddress(user32, name) : nullptr;
  // Through void(*)(), which converts to and from any function type without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, which the headers for Windows 7 do not declare.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

}  // namespace

void DeclareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  const auto setContext = Later<SetContext>("SetProcessDpiAwarenessContext");
  if (setContext != nullptr && setContext(kPerMonitorAwareV2)) return;
  ::SetProcessDPIAware();
}

int DpiOf(HWND window) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = Later<GetDpiForWindow>("GetDpiForWindow");
  if (forWindow != nullptr) {
    const UINT dpi = forWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kLayoutDpi;
}

RECT FrameAround(int width, int height, DWORD style, DWORD exStyle, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = Later<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, width, height};
  if (adjustForDpi == nullptr ||
      !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    frame = RECT{0, 0, width, height};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  }
  return frame;
}

}  // namespace kolt2::ui::win32
