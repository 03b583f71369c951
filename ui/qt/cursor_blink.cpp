/*
 * Puts one event filter on the whole application and switches Qt's global cursor flash time
 * between the value read at construction and 0. Key presses, mouse presses and wheel turns restart
 * a single-shot timer, whose timeout calls Rest.
 */
#include "ui/qt/cursor_blink.h"

#include <QApplication>
#include <QEvent>

namespace kolt2::ui {

CursorBlinkLimiter::CursorBlinkLimiter(std::chrono::milliseconds idleAfter, QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
  idle_.setSingleShot(true);
  idle_.setInterval(idleAfter);
  connect(&idle_, &QTimer::timeout, this, [this] { Rest(); });
  qApp->installEventFilter(this);
  idle_.start();
}

CursorBlinkLimiter::~CursorBlinkLimiter() {
  qApp->removeEventFilter(this);
  if (flashTime_ > 0) QApplication::setCursorFlashTime(flashTime_);
}

bool CursorBlinkLimiter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      // Compared first, so that ongoing typing sets the global value only once after a rest.
      if (QApplication::cursorFlashTime() != flashTime_)
        QApplication::setCursorFlashTime(flashTime_);
      idle_.start();
      break;
    default:
      break;
  }
  // The base class returns false, so the event still reaches its receiver.
  return QObject::eventFilter(watched, event);
}

void CursorBlinkLimiter::Rest() {
  // A flash time of 0 keeps the cursor shown without blinking.
  if (flashTime_ > 0) QApplication::setCursorFlashTime(0);
}

}  // namespace kolt2::ui
