// The modal message box with one OK button.
#include <QMessageBox>

#include "ui/qt/controls.h"

namespace kolt2::ui {

void ShowModalMessage(QWidget* parent, const QString& text, MessageKind kind) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QStringLiteral("KOLT2"), QString(), QMessageBox::Ok, parent);
  // An error text can carry what the machine or the user sent; never read it as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace kolt2::ui
