// Timers on the window thread: Start leaves a running timer alone; each interval raises Tick.
#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

class QtTimer final : public window::Timer {
 public:
  explicit QtTimer(ui::Timer* timer) : timer_(timer) {}
  void Start() override { timer_->Start(); }
  void Stop() override { timer_->Stop(); }

 private:
  ui::Timer* timer_;
};

}  // namespace

Timer::Timer(std::chrono::milliseconds interval, QObject* parent) : QObject(parent) {
  // A coarse timer may fire up to 5% early; the re-enable delay is meant to be a lower bound.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &Timer::Tick);
}

void Timer::Start() {
  if (!timer_.isActive()) timer_.start();
}

void Timer::Stop() {
  timer_.stop();
}

std::unique_ptr<window::Control> MakeTimer(const window::TimerRow& row,
                                           std::chrono::milliseconds interval, QObject& owner,
                                           const Wiring& wiring) {
  auto* timer = new Timer(interval, &owner);
  timer->setObjectName(FromUtf8(row.name));
  wiring.Raise(timer, &Timer::Tick, row.name, window::ControlEvent::Tick);
  return std::make_unique<QtTimer>(timer);
}

}  // namespace kolt2::ui
