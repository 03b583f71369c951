// kolt2: the tuning window. Takes no arguments of its own (QApplication consumes the toolkit's
// own, such as -platform), reads no configuration and writes no file.
#include <QApplication>
#include <memory>

#include "ui/qt/controls.h"
#include "ui/qt/main_window.h"
#include "ui/qt/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets desktops match the window to its launcher and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.kolt2"));
  return kolt2::ui::RunMainWindow([] { return std::make_unique<kolt2::ui::MainWindow>(); },
                                  &kolt2::ui::ShowModalMessage);
}
