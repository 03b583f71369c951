/*
 * Runs the window inside a try block and turns whatever escapes into a text, which is presented
 * after unwinding has destroyed the window.
 */
#include "ui/qt/startup.h"

#include <QApplication>
#include <exception>

#include "ui/qt/cursor_blink.h"

namespace kolt2::ui {

int RunMainWindow(const std::function<std::unique_ptr<QWidget>()>& create,
                  const MessagePresenter& present) {
  QString failure;
  // Declared outside the try block, so it is still in force while the failure message is up.
  const CursorBlinkLimiter quietWhenIdle;
  try {
    const std::unique_ptr<QWidget> window = create();
    window->show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("An unexpected error stopped KOLT2.");
  }
  present(nullptr, failure, MessageKind::Error);
  return 1;
}

}  // namespace kolt2::ui
