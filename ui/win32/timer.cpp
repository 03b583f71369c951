// The window's timers: SetTimer on the main window, each tick raising Tick.
#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

TimerControl::TimerControl(const window::TimerRow& row, HWND owner, UINT_PTR id,
                           std::chrono::milliseconds interval, window::EventSink& sink)
    : name_(row.name),
      owner_(owner),
      id_(id),
      intervalMs_(static_cast<UINT>(interval.count())),
      sink_(sink) {}

TimerControl::~TimerControl() {
  Stop();
}

void TimerControl::Start() {
  if (running_) return;
  running_ = ::SetTimer(owner_, id_, intervalMs_, nullptr) != 0;
}

void TimerControl::Stop() {
  if (!running_) return;
  ::KillTimer(owner_, id_);
  running_ = false;
}

void TimerControl::Fire() {
  // A WM_TIMER that was queued before Stop is not a tick.
  if (running_) sink_.Raise(name_, ControlEvent::Tick, 0);
}

}  // namespace kolt2::ui::win32
