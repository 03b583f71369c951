// Builds a window's Qt controls from its layout table (window/layout.h): the window's own look,
// then every control in table order, each made by the function of its kind (controls.h), the
// timers, then the keyboard focus order and the first focus. Each row's control is bound into
// FormControls, and reports its events to the sink.
//
// Each control carries its name as objectName and AccessibleName(row) as its accessible name; a
// timer carries its name as objectName. Window thread only.
#pragma once

#include <QObject>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "window/form_controls.h"
#include "window/form_events.h"
#include "window/layout.h"

namespace kolt2::ui {

// The controls of a built window, as the handlers see them.
class BuiltControls {
 public:
  const window::FormControls& Controls() const { return controls_; }
  // From now on no control reports an event: for a window about to delete its children, which
  // still raise signals as they go (a page control losing its pages turns the page).
  void Silence() { wiring_.reset(); }

 private:
  friend BuiltControls BuildForm(QWidget& form, const window::FormLayout& layout,
                                 const window::TimerIntervals& intervals, window::EventSink& sink);

  std::vector<std::unique_ptr<window::Control>> bound_;
  window::FormControls controls_;
  // The context of every connection to the sink.
  std::unique_ptr<QObject> wiring_ = std::make_unique<QObject>();
};

// The control or timer of a built window that the layout table names so, as the kind of widget or
// object the caller expects; for those that drive the window from outside, as tests and the demo
// do. Raises std::logic_error when the window has none of that name and kind.
template <typename Object>
Object* FindControl(const QWidget& form, std::string_view name) {
  auto* found =
      form.findChild<Object*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (found == nullptr)
    throw std::logic_error("the window has no control " + std::string(name) +
                           " of the kind expected");
  return found;
}

// Gives form the layout's name, caption, fixed client size, position, font and button-face
// background, and creates the controls and the timers on it, stopped. Raises std::logic_error
// for a row whose parent is not built before it.
BuiltControls BuildForm(QWidget& form, const window::FormLayout& layout,
                        const window::TimerIntervals& intervals, window::EventSink& sink);

}  // namespace kolt2::ui
