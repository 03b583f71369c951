// Stops the text cursor blinking once the user has left the window alone for a while, as GTK
// desktops do, so an idle window redraws nothing and costs no CPU. Any key, click or wheel turn
// brings the blink back at once.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace kolt2::ui {

class CursorBlinkLimiter : public QObject {
 public:
  // Installs itself on the application. Window thread only.
  explicit CursorBlinkLimiter(std::chrono::milliseconds idleAfter = std::chrono::seconds(10),
                              QObject* parent = nullptr);
  ~CursorBlinkLimiter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rest();

  int flashTime_;  // the desktop's own flash time, restored on input
  QTimer idle_;
};

}  // namespace kolt2::ui
