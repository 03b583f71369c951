// kolt2.exe: the tuning window on Windows. Takes no arguments, reads no configuration and writes
// no file. An error that escapes start-up or the message loop is shown in a message box, and the
// program ends.
#include <windows.h>

#include <exception>
#include <utility>

#include "ui/win32/main_window.h"

namespace {

void ShowFailure(const char* text) {
  ::MessageBoxA(nullptr, text, "KOLT2", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  try {
    // In the user's language: LANGUAGE when it is set, otherwise the one Windows shows.
    kolt2::FormDependencies deps;
    deps.translation = kolt2::window::Translation::ForUser();
    kolt2::ui::win32::MainWindow window(std::move(deps));
    return window.Run();
  } catch (const std::exception& error) {
    ShowFailure(error.what());
  } catch (...) {
    ShowFailure("An unexpected error ended the program.");
  }
  return 1;
}
