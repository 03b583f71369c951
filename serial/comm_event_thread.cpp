#include "serial/comm_event_thread.h"

#include <utility>

#include "serial/window_dispatcher.h"

namespace kolt2 {

TCommEventThread::TCommEventThread(std::shared_ptr<serial_os::CommPort> CommHandle,
                                   TCommEventTypes MonitorEvents, std::uint32_t SuspendTime,
                                   WindowDispatcher* dispatcher)
    : CommHandle_(std::move(CommHandle)), SuspendTime_(SuspendTime), dispatcher_(dispatcher) {
  CommHandle_->SetCommMask(EventMaskOf(MonitorEvents));
}

TCommEventThread::~TCommEventThread() {
  if (!thread_.joinable()) return;
  SetOnCommEvent(nullptr);
  Terminate();
  CommHandle_->AbortWaitCommEvent();
  WaitFor();
}

void TCommEventThread::SetOnCommEvent(TCommEvent handler) {
  std::lock_guard lock(handler_slot_->mutex);
  handler_slot_->OnCommEvent = std::move(handler);
}

void TCommEventThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TCommEventThread::Terminate() {
  terminated_.store(true);
  if (dispatcher_ != nullptr) dispatcher_->Wake();
}

void TCommEventThread::WaitFor() {
  if (!thread_.joinable()) return;
  if (dispatcher_ != nullptr) {
    dispatcher_->RunPendingUntil([this] { return finished_.load(); });
  }
  thread_.join();
}

void TCommEventThread::Execute() {
  while (!Terminated()) {
    std::uint32_t mask = 0;
    // A failed wait (the mask was changed, or the port is closing) is not reported; the loop
    // tests the stop flag and waits again.
    if (CommHandle_->WaitCommEvent(&mask)) {
      EventMask_.store(mask);
      Deliver(mask);
    }
  }
  CommHandle_->PurgeComm(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
  finished_.store(true);
  if (dispatcher_ != nullptr) dispatcher_->Wake();
}

void TCommEventThread::Deliver(std::uint32_t mask) {
  if (dispatcher_ == nullptr) {
    CommHandle_->ClearCommError(nullptr, nullptr);
    return;
  }
  // The handler is looked up when the call runs, not when it is queued: one that was cleared in
  // between (Close has begun) is not called.
  // The handler may close the port, which ends and releases this thread while the call is still
  // running; the call therefore owns what it uses and only passes this thread on as Sender.
  dispatcher_->RunAndWait(
      [slot = handler_slot_, sender = this, mask] {
        TCommEvent handler;
        {
          std::lock_guard lock(slot->mutex);
          handler = slot->OnCommEvent;
        }
        if (handler) handler(sender, mask);
      },
      terminated_);
}

}  // namespace kolt2
