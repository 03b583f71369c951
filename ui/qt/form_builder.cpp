#include "ui/qt/form_builder.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

using window::ControlKind;
using window::ControlRow;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* CreateControl(const ControlRow& row, QWidget* parent) {
  const QString caption = Text(row.caption);
  switch (row.kind) {
    case ControlKind::Label: {
      auto* label = new AutoLabel(caption, row.left, row.top, parent);
      if (row.background)
        label->SetColor(QColor(row.background->red, row.background->green, row.background->blue));
      return label;
    }
    case ControlKind::Button:
      return new QPushButton(caption, parent);
    case ControlKind::DropDownList: {
      QStringList items;
      for (const std::string_view item : row.items) items << Text(item);
      return new DropDownList(items, parent);
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(caption, parent);
      edit->setFrame(row.framed);
      return edit;
    }
    case ControlKind::ScrollBar:
      return new ScrollBar(row.minimum, row.maximum, row.position, parent);
    case ControlKind::UpDown:
      return new UpDown(row.minimum, row.maximum, row.position, parent);
    case ControlKind::PageControl:
      return new PageControl(parent);
    case ControlKind::Page: {
      auto* pages = qobject_cast<PageControl*>(parent);
      if (pages == nullptr)
        throw std::logic_error("the window's layout puts page " + std::string(row.name) +
                               " outside a page control");
      // The page control takes the page over and places it.
      auto* page = new QWidget;
      pages->AddPage(page, caption);
      return page;
    }
  }
  throw std::logic_error("the window's layout has a control of no known kind");
}

}  // namespace

QWidget* BuiltControls::Find(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

void BuiltControls::Add(std::string_view name, QWidget* widget) {
  byName_.emplace(std::string(name), widget);
}

BuiltControls BuildForm(QWidget& form, const window::FormLayout& layout) {
  form.setObjectName(Text(layout.name));
  form.setWindowTitle(Text(layout.caption));
  form.setAccessibleName(Text(layout.caption));
  form.setFixedSize(layout.clientWidth, layout.clientHeight);
  form.move(layout.left, layout.top);

  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form.setPalette(palette);
  form.setAutoFillBackground(true);

  // fontconfig maps Arial to the metric-compatible Liberation Sans, so the pixel layout holds.
  QFont font(Text(layout.fontFamily));
  font.setPixelSize(layout.fontPixelHeight);
  font.setBold(layout.fontBold);
  form.setFont(font);

  BuiltControls built;
  std::vector<const ControlRow*> focusOrder;
  for (const ControlRow& row : layout.controls) {
    QWidget* parent = row.parent == layout.name ? &form : built.Find(row.parent);
    if (parent == nullptr)
      throw std::logic_error("the window's layout places " + std::string(row.name) +
                             " on a control not built before it");
    QWidget* control = CreateControl(row, parent);
    if (!row.name.empty()) {
      control->setObjectName(Text(row.name));
      built.Add(row.name, control);
    }
    control->setAccessibleName(Text(window::AccessibleName(row)));
    if (row.width != 0 || row.height != 0)
      control->setGeometry(row.left, row.top, row.width, row.height);
    if (!row.enabled) control->setEnabled(false);
    if (!row.shown) control->setVisible(false);
    if (row.tabOrder >= 0) focusOrder.push_back(&row);
  }

  for (const ControlRow& row : layout.controls) {
    if (row.kind == ControlKind::PageControl)
      built.Get<PageControl>(row.name)->SetActivePageIndex(row.position);
  }

  std::sort(focusOrder.begin(), focusOrder.end(),
            [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
  for (std::size_t i = 1; i < focusOrder.size(); ++i)
    QWidget::setTabOrder(built.Find(focusOrder[i - 1]->name), built.Find(focusOrder[i]->name));
  // The first control in that order that the user can reach ("Connect" starts disabled).
  const auto first = std::find_if(focusOrder.begin(), focusOrder.end(),
                                  [](const ControlRow* row) { return row->enabled && row->shown; });
  if (first != focusOrder.end()) built.Find((*first)->name)->setFocus();
  return built;
}

}  // namespace kolt2::ui
