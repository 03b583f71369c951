// Where text crosses between the handlers, which hold UTF-8, and Qt: every text goes through
// window/display_text.h, as in the Win32 face, so that bytes that are not valid UTF-8 show the
// same in both (QString::fromUtf8 would show U+FFFD for each broken sequence instead).
#include "ui/qt/controls.h"
#include "window/display_text.h"

namespace kolt2::ui {

QString FromUtf8(std::string_view text) {
  const std::u16string shown = window::ToDisplay(text);
  return QString(reinterpret_cast<const QChar*>(shown.data()),
                 static_cast<qsizetype>(shown.size()));
}

std::string ToUtf8(const QString& text) {
  return window::FromDisplay(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                 static_cast<std::size_t>(text.size())));
}

}  // namespace kolt2::ui
