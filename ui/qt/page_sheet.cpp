/*
 * Turns the form's page control to one page after the other, grabs the whole window each time, and
 * paints the two pictures side by side on a white sheet.
 */
#include "ui/qt/page_sheet.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

#include "ui/qt/main_window.h"

namespace kolt2 {

QPixmap GrabBothPages(ui::MainWindow& form) {
  // The window's one page control.
  auto* pages = form.findChild<ui::PageControl*>();
  pages->SetActivePageIndex(0);
  // Lets the pending layout and paint events of the page turn run before the grab.
  QApplication::processEvents();
  const QPixmap setting = form.grab();
  pages->SetActivePageIndex(1);
  QApplication::processEvents();
  const QPixmap adjust = form.grab();
  pages->SetActivePageIndex(0);

  constexpr int kGap = 16;
  // Two grabs of 400 by 300 make a sheet 816 wide and 300 high.
  QPixmap sheet(setting.width() + kGap + adjust.width(),
                std::max(setting.height(), adjust.height()));
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.drawPixmap(0, 0, setting);
  painter.drawPixmap(setting.width() + kGap, 0, adjust);
  return sheet;
}

}  // namespace kolt2
