// kolt2.exe: the tuning window on Windows. Takes no arguments, reads no configuration and writes
// no file. An error that escapes start-up or the message loop is shown in a message box, and the
// program ends.
#include <windows.h>

#include <exception>
#include <utility>

#include "ui/win32/controls.h"
#include "ui/win32/dpi.h"
#include "ui/win32/main_window.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  using kolt2::ui::win32::ShowMessage;
  // Before the first window, the message box of a failure included.
  kolt2::ui::win32::DeclareDpiAwareness();
  try {
    // In the user's language: LANGUAGE when it is set, otherwise the one Windows shows.
    kolt2::FormDependencies deps;
    deps.translation = kolt2::window::Translation::ForUser();
    kolt2::ui::win32::MainWindow window(std::move(deps));
    return window.Run();
  } catch (const std::exception& error) {
    ShowMessage(nullptr, error.what(), true);
  } catch (...) {
    ShowMessage(nullptr, "An unexpected error ended the program.", true);
  }
  return 1;
}
