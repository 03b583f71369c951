// kolt2.exe: the tuning window on Windows. Takes no arguments, reads no configuration and writes
// no file. An error that escapes start-up or the message loop is shown in a message box, and the
// program ends.
#include <windows.h>

#include <exception>

#include "ui/win32/main_window.h"

namespace {

void ShowFailure(const char* text) {
  ::MessageBoxA(nullptr, text, "KOLT2", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  try {
    kolt2::ui::win32::MainWindow window;
    return window.Run();
  } catch (const std::exception& error) {
    ShowFailure(error.what());
  } catch (...) {
    ShowFailure("An unexpected error ended the program.");
  }
  return 1;
}
