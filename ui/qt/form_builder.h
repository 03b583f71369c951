// Builds a window's Qt widgets from its layout table (window/layout.h): the window's own look,
// then every control in table order, then the keyboard focus order and the first focus.
//
// Each control carries its name as objectName and AccessibleName(row) as its accessible name.
// Window thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "window/layout.h"

namespace kolt2::ui {

// The named controls of a built window.
class BuiltControls {
 public:
  // The control of that name as the kind of widget the caller expects. Raises std::logic_error
  // when the layout has no such control or built another kind, which is a fault of the program.
  template <typename Widget>
  Widget* Get(std::string_view name) const {
    auto* widget = qobject_cast<Widget*>(Find(name));
    if (widget == nullptr)
      throw std::logic_error("the window's layout has no control " + std::string(name) +
                             " of the kind its code expects");
    return widget;
  }

  // Null when there is none.
  QWidget* Find(std::string_view name) const;
  void Add(std::string_view name, QWidget* widget);

 private:
  std::map<std::string, QWidget*, std::less<>> byName_;
};

// Gives form the layout's name, caption, fixed client size, position, font and button-face
// background, and creates the controls on it. Raises std::logic_error for a row whose parent is
// not built before it.
BuiltControls BuildForm(QWidget& form, const window::FormLayout& layout);

}  // namespace kolt2::ui
