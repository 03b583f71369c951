// Where text crosses between the handlers, which hold UTF-8, and Qt.
#include "ui/qt/controls.h"

namespace kolt2::ui {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
  return text.toStdString();
}

}  // namespace kolt2::ui
