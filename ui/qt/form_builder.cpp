/*
 * Turns the rows of a layout table into live widgets in one pass, then settles what needs all of
 * them to exist. Make picks the maker by kind; BuildForm finds each parent by name among the rows
 * already built and binds each control through its row's member. Active pages, tab order and first
 * focus follow, resolved through the same name map.
 */
#include "ui/qt/form_builder.h"

#include <QFont>
#include <QPalette>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

using window::ControlKind;
using window::ControlRow;

using Maker = MadeControl (*)(const ControlRow& row, QWidget& parent, const Wiring& wiring);

struct KindMaker {
  ControlKind kind;
  Maker make;
};

// Each kind of control, and the function that makes it.
constexpr KindMaker kKinds[] = {
    {ControlKind::Label, &MakeLabel},
    {ControlKind::Button, &MakeButton},
    {ControlKind::DropDownList, &MakeDropDownList},
    {ControlKind::Edit, &MakeEdit},
    {ControlKind::ScrollBar, &MakeScrollBar},
    {ControlKind::UpDown, &MakeUpDown},
    {ControlKind::PageControl, &MakePageControl},
    {ControlKind::Page, &MakePage},
};

// Searches kKinds from the front; a kind without an entry there compiles but throws as soon as a
// layout uses it.
MadeControl Make(const ControlRow& row, QWidget& parent, const Wiring& wiring) {
  for (const KindMaker& kind : kKinds)
    if (kind.kind == row.kind) return kind.make(row, parent, wiring);
  throw std::logic_error("the window's layout has a control of no known kind");
}

}  // namespace

BuiltControls BuildForm(QWidget& form, const window::FormLayout& layout,
                        const window::TimerIntervals& intervals, window::EventSink& sink) {
  form.setObjectName(FromUtf8(layout.name));
  form.setWindowTitle(FromUtf8(layout.caption));
  form.setAccessibleName(FromUtf8(layout.caption));
  form.setFixedSize(layout.clientWidth, layout.clientHeight);
  form.move(layout.left, layout.top);

  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form.setPalette(palette);
  form.setAutoFillBackground(true);

  // fontconfig maps Arial to the metric-compatible Liberation Sans, so the pixel layout holds.
  QFont font(FromUtf8(layout.fontFamily));
  font.setPixelSize(layout.fontPixelHeight);
  font.setBold(layout.fontBold);
  form.setFont(font);

  BuiltControls built;
  // The context object lives on the heap, so its address holds when built is returned and Silence
  // can still cut the connections by deleting it.
  const Wiring wiring{sink, *built.wiring_};
  std::map<std::string_view, QWidget*> byName;
  std::vector<const ControlRow*> focusOrder;
  for (const ControlRow& row : layout.controls) {
    const auto parent = byName.find(row.parent);
    if (row.parent != layout.name && parent == byName.end())
      throw std::logic_error("the window's layout places " + std::string(row.name) +
                             " on a control not built before it");
    MadeControl made = Make(row, row.parent == layout.name ? form : *parent->second, wiring);
    QWidget* control = made.widget;
    // An unnamed row can be no parent, and must have neither a tab order nor be a page control:
    // byName.at below would throw std::out_of_range.
    if (!row.name.empty()) {
      control->setObjectName(FromUtf8(row.name));
      byName.emplace(row.name, control);
    }
    control->setAccessibleName(FromUtf8(window::AccessibleName(row)));
    // With width and height both 0 the geometry from the maker stays, as for a label that has
    // sized itself to its text.
    if (row.width != 0 || row.height != 0)
      control->setGeometry(row.left, row.top, row.width, row.height);
    if (!row.enabled) control->setEnabled(false);
    if (!row.shown) control->setVisible(false);
    if (row.tabOrder >= 0) focusOrder.push_back(&row);
    // Must come before the move below, which empties made.bound; the bound object itself stays at
    // the same address.
    window::Bind(built.controls_, row.member, made.bound.get());
    if (made.bound) built.bound_.push_back(std::move(made.bound));
  }
  for (const window::TimerRow& row : layout.timers) {
    std::unique_ptr<window::Control> timer = MakeTimer(row, intervals.*row.interval, form, wiring);
    window::Bind(built.controls_, row.member, timer.get());
    built.bound_.push_back(std::move(timer));
  }

  // Waits until all rows are built, since a page's row comes after that of the page control it
  // sits on.
  for (const ControlRow& row : layout.controls) {
    if (row.kind == ControlKind::PageControl)
      qobject_cast<PageControl*>(byName.at(row.name))->SetActivePageIndex(row.position);
  }

  std::sort(focusOrder.begin(), focusOrder.end(),
            [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
  // Links neighbours pairwise: tab orders 2, 0, -1, 1 leave 0, 1, 2 after the sort, linked as 0-1
  // and 1-2.
  for (std::size_t i = 1; i < focusOrder.size(); ++i)
    QWidget::setTabOrder(byName.at(focusOrder[i - 1]->name), byName.at(focusOrder[i]->name));
  // The first control in that order that the user can reach ("Connect" starts disabled).
  const auto first = std::find_if(focusOrder.begin(), focusOrder.end(),
                                  [](const ControlRow* row) { return row->enabled && row->shown; });
  if (first != focusOrder.end()) byName.at((*first)->name)->setFocus();
  return built;
}

}  // namespace kolt2::ui
