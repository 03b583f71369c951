// bare_window [--text]: the yardstick for the window's start-up time and memory. A plain Qt 6
// top-level window of the same client size and position as the KOLT2 window, with nothing in it.
// With --text it also shows one line in the KOLT2 window's font, which separates what any window
// that shows text pays (the font system) from what the tool itself adds.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.setFixedSize(311, 394);
  window.move(331, 128);
  if (QApplication::arguments().contains(QStringLiteral("--text"))) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    window.setFont(font);
    auto* label = new QLabel(QStringLiteral("Paper Length (X)"), &window);
    label->move(12, 44);
  }
  window.show();
  return QApplication::exec();
}
