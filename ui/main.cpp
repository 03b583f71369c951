// kolt2: the tuning window. Takes no arguments of its own (QApplication consumes the toolkit's
// own, such as -platform), reads no configuration and writes no file.
#include <QApplication>
#include <QString>
#include <exception>

#include "ui/controls.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString failure;
  try {
    kolt2::TMainForm_ form;
    form.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("An unexpected error stopped KOLT2.");
  }
  kolt2::ui::ShowModalMessage(nullptr, failure, kolt2::ui::MessageKind::Error);
  return 1;
}
