// The window's controls as the tests reach them: by their names in the layout table, which each
// control of the Qt window carries as its objectName. A name the window has no control of (of
// that kind) raises std::logic_error, which fails the test.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <string_view>

#include "ui/qt/controls.h"
#include "ui/qt/form_builder.h"

namespace kolt2::test {

inline QPushButton* Button(const QWidget& form, std::string_view name) {
  return ui::FindControl<QPushButton>(form, name);
}
inline ui::DropDownList* List(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::DropDownList>(form, name);
}
inline ui::AutoLabel* Label(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::AutoLabel>(form, name);
}
inline QLineEdit* Edit(const QWidget& form, std::string_view name) {
  return ui::FindControl<QLineEdit>(form, name);
}
inline ui::ScrollBar* Bar(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::ScrollBar>(form, name);
}
inline ui::UpDown* Spinner(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::UpDown>(form, name);
}
inline ui::PageControl* Pages(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::PageControl>(form, name);
}
inline QWidget* Page(const QWidget& form, std::string_view name) {
  return ui::FindControl<QWidget>(form, name);
}
inline ui::Timer* Timer(const QWidget& form, std::string_view name) {
  return ui::FindControl<ui::Timer>(form, name);
}

}  // namespace kolt2::test
