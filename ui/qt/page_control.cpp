// The page control with tabs, and its pages: a page turned by the user raises PageChange.
#include <stdexcept>
#include <string>

#include "ui/qt/controls.h"

namespace kolt2::ui {

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this] {
    if (!turningFromCode_) emit Change();
  });
}

void PageControl::AddPage(QWidget* page, const QString& caption) {
  // The first page added becomes current, which QTabWidget reports as a change.
  turningFromCode_ = true;
  addTab(page, caption);
  turningFromCode_ = false;
}

void PageControl::SetActivePageIndex(int index) {
  turningFromCode_ = true;
  setCurrentIndex(index);
  turningFromCode_ = false;
}

MadeControl MakePageControl(const window::ControlRow& row, QWidget& parent, const Wiring& wiring) {
  auto* pages = new PageControl(&parent);
  wiring.Raise(pages, &PageControl::Change, row.name, window::ControlEvent::PageChange);
  return {pages, nullptr};
}

MadeControl MakePage(const window::ControlRow& row, QWidget& parent, const Wiring& /*wiring*/) {
  auto* pages = qobject_cast<PageControl*>(&parent);
  if (pages == nullptr)
    throw std::logic_error("the window's layout puts page " + std::string(row.name) +
                           " outside a page control");
  // The page control takes the page over and places it.
  auto* page = new QWidget;
  pages->AddPage(page, FromUtf8(row.caption));
  return {page, nullptr};
}

}  // namespace kolt2::ui
