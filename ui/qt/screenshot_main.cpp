// kolt2_screenshot <file.png>: renders the window as it opens, both pages side by side, for the
// README. Development aid only; the kolt2 program itself has no such mode.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "ui/qt/main_window.h"
#include "ui/qt/page_sheet.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kolt2_screenshot <file.png>\n");
    return 2;
  }

  kolt2::ui::MainWindow form;
  form.show();
  const QPixmap sheet = kolt2::GrabBothPages(form);
  if (!sheet.save(args.at(1), "PNG")) {
    std::fprintf(stderr, "kolt2_screenshot: cannot write %s\n", qPrintable(args.at(1)));
    return 1;
  }
  return 0;
}
