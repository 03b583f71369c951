// The horizontal scroll bar: every change of position raises Change, whoever makes it.
#include <QKeyEvent>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

// Forwards the toolkit interface to the Qt widget. The pointer does not own it: the widget belongs
// to its Qt parent.
class QtScrollBar final : public window::ScrollBar {
 public:
  explicit QtScrollBar(ui::ScrollBar* bar) : bar_(bar) {}
  int Position() const override { return bar_->Position(); }
  void SetPosition(int position) override { bar_->SetPosition(position); }
  void SetMax(int max) override { bar_->SetMax(max); }

 private:
  ui::ScrollBar* bar_;
};

}  // namespace

ScrollBar::ScrollBar(int min, int max, int position, QWidget* parent)
    : QScrollBar(Qt::Horizontal, parent) {
  // The range goes first, because setValue clamps to the range in force and Qt's default of 0 to
  // 99 would cut a larger starting position.
  setRange(min, max);
  setValue(position);
  setSingleStep(1);
  setPageStep(1);
  setFocusPolicy(Qt::StrongFocus);
  // QAbstractSlider raises valueChanged for code, for the user and when setRange clamps.
  connect(this, &QScrollBar::valueChanged, this, &ScrollBar::Change);
}

// The keys handled here do not reach the base class. triggerAction keeps the value within the
// range, so a key pressed at either end moves nothing and raises no Change.
void ScrollBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      triggerAction(SliderSingleStepSub);
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      triggerAction(SliderSingleStepAdd);
      return;
    case Qt::Key_PageUp:
      triggerAction(SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      triggerAction(SliderPageStepAdd);
      return;
    case Qt::Key_Home:
      triggerAction(SliderToMinimum);
      return;
    case Qt::Key_End:
      triggerAction(SliderToMaximum);
      return;
    default:
      QScrollBar::keyPressEvent(event);
  }
}

MadeControl MakeScrollBar(const window::ControlRow& row, QWidget& parent, const Wiring& wiring) {
  // The starting position is set inside the constructor, before Raise connects the sink, so
  // building the bar reports no change.
  auto* bar = new ScrollBar(row.minimum, row.maximum, row.position, &parent);
  wiring.Raise(bar, &ScrollBar::Change, row.name, window::ControlEvent::Change);
  return {bar, std::make_unique<QtScrollBar>(bar)};
}

}  // namespace kolt2::ui
