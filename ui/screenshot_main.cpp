// kolt2_screenshot <file.png>: renders the window as it opens, both pages side by side, for the
// README. Development aid only; the kolt2 program itself has no such mode.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdio>

#include "ui/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kolt2_screenshot <file.png>\n");
    return 2;
  }

  kolt2::TMainForm_ form;
  form.show();
  QApplication::processEvents();
  const QPixmap setting = form.grab();
  form.TSSetting->SetActivePageIndex(1);
  QApplication::processEvents();
  const QPixmap adjust = form.grab();

  constexpr int kGap = 16;
  QPixmap sheet(setting.width() + kGap + adjust.width(),
                std::max(setting.height(), adjust.height()));
  sheet.fill(Qt::white);
  {
    QPainter painter(&sheet);
    painter.drawPixmap(0, 0, setting);
    painter.drawPixmap(setting.width() + kGap, 0, adjust);
  }
  if (!sheet.save(args.at(1), "PNG")) {
    std::fprintf(stderr, "kolt2_screenshot: cannot write %s\n", qPrintable(args.at(1)));
    return 1;
  }
  return 0;
}
