// The window's resolution. The layout table is in pixels at 96 DPI; the window lays it out at the
// DPI of the monitor it is on, font included, so that its text is drawn sharp at any display
// scale instead of being enlarged by the system as a picture, and lays itself out anew when it
// moves to a monitor of another DPI (WM_DPICHANGED).
//
// Windows 7 must still start the program, so the functions of later systems are looked up at run
// time: per-monitor awareness (v2) from Windows 10 1703 on; before that, awareness of the
// system's DPI (the DPI at log-on, the same on every monitor).
#pragma once

#include <windows.h>

namespace kolt2::ui::win32 {

inline constexpr int kLayoutDpi = 96;

// Once, before the first window: declares the program aware of each monitor's DPI (v2) where the
// system can, otherwise of the system's DPI.
void DeclareDpiAwareness();

// The DPI that window is laid out at: its monitor's where the system tells, otherwise the
// system's.
int DpiOf(HWND window);

// pixels of the layout table at dpi, rounded to the nearest.
inline int Scaled(int pixels, int dpi) {
  return ::MulDiv(pixels, dpi, kLayoutDpi);
}

// The window rectangle around a client area of width x height at dpi, with the frame of that
// DPI, at (0, 0) for the client area.
RECT FrameAround(int width, int height, DWORD style, DWORD exStyle, int dpi);

}  // namespace kolt2::ui::win32
