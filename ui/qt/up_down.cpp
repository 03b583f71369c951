// Free-standing vertical spinners: each step raises Step with the position it leads to.
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

// The limits are -32767 and 32766, so a step beyond them gives -32768 or 32767, which the event's
// int16_t can still carry.
constexpr int kStepLimitLow = std::numeric_limits<std::int16_t>::min() + 1;
constexpr int kStepLimitHigh = std::numeric_limits<std::int16_t>::max() - 1;

QToolButton* MakeArrow(Qt::ArrowType arrow, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  // The spinner handles the arrow keys itself, so its buttons take no focus.
  button->setFocusPolicy(Qt::NoFocus);
  button->setAccessibleName(name);
  return button;
}

}  // namespace

// Each bound relies on the one before it, so the class must declare min_, max_ and position_ in
// this order. A table row with minimum 10 and maximum 5 becomes the one-value range 10 to 10.
UpDown::UpDown(int min, int max, int position, QWidget* parent)
    : QWidget(parent),
      min_(std::clamp(min, kStepLimitLow, kStepLimitHigh)),
      max_(std::clamp(max, min_, kStepLimitHigh)),
      position_(std::clamp(position, min_, max_)),
      up_(MakeArrow(Qt::UpArrow, QStringLiteral("Step up"), this)),
      down_(MakeArrow(Qt::DownArrow, QStringLiteral("Step down"), this)) {
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Moves the position silently; ChangingEx is left to Step.
void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
}

void UpDown::Step(int direction) {
  // The clamped limits keep one step beyond either end within int16_t.
  const int target = position_ + (direction > 0 ? 1 : -1);
  // Raised before the bounds are tested: at position 10 of 0 to 10, a step up reports 11 and
  // position_ stays 10.
  emit ChangingEx(static_cast<std::int16_t>(target));
  if (target >= min_ && target <= max_) position_ = target;
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      Step(+1);
      return;
    case Qt::Key_Down:
      Step(-1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void UpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An odd height gives the lower arrow the spare pixel: 25 splits into 12 and 13.
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}

MadeControl MakeUpDown(const window::ControlRow& row, QWidget& parent, const Wiring& wiring) {
  auto* spinner = new UpDown(row.minimum, row.maximum, row.position, &parent);
  // The sink is captured by reference and must outlive this connection, which ends when the
  // spinner or wiring.context is destroyed.
  QObject::connect(spinner, &UpDown::ChangingEx, &wiring.context,
                   [&sink = wiring.sink, name = row.name](std::int16_t newValue) {
                     sink.Raise(name, window::ControlEvent::Step, newValue);
                   });
  return {spinner, nullptr};
}

}  // namespace kolt2::ui
