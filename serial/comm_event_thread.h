// The thread that waits for line events on an open port and hands each event mask to the window
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "serial/comm_types.h"
#include "serial/os/comm_port.h"

namespace kolt2 {

class WindowDispatcher;

class TCommEventThread {
 public:
  using TCommEvent = std::function<void(TCommEventThread* Sender, std::uint32_t Mask)>;

  // Created suspended: stores the port and SuspendTime, and sets the port's event mask to the
  // events of MonitorEvents. Start() runs it. Events are delivered through dispatcher; without
  // one there is no window thread to run handlers on, so each event only reads and clears the
  // port's status (as an event with no handler does) and is dropped.
  TCommEventThread(std::shared_ptr<serial_os::CommPort> CommHandle, TCommEventTypes MonitorEvents,
                   std::uint32_t SuspendTime, WindowDispatcher* dispatcher);
  // Stops and waits for the thread if it is still running.
  ~TCommEventThread();

  TCommEventThread(const TCommEventThread&) = delete;
  TCommEventThread& operator=(const TCommEventThread&) = delete;

  // The handler the window thread calls with each event mask; empty stops deliveries, also one
  // already handed over. Any thread.
  void SetOnCommEvent(TCommEvent handler);

  void Start();
  // Asks the thread to stop: it ends its wait for the window thread, and ends after the current
  // wait for a line event (the caller completes that wait, see TThreadComm::Close).
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // Waits until the thread has ended. With a dispatcher this must run on the window thread: it
  // carries out deliveries handed over meanwhile, so the thread is never left waiting for it.
  void WaitFor();

  std::uint32_t EventMask() const { return EventMask_.load(); }
  std::uint32_t SuspendTime() const { return SuspendTime_; }

 private:
  void Execute();
  void Deliver(std::uint32_t mask);

  const std::shared_ptr<serial_os::CommPort> CommHandle_;
  std::atomic<std::uint32_t> EventMask_{0};
  const std::uint32_t SuspendTime_;
  WindowDispatcher* const dispatcher_;

  // OnCommEvent lives apart from the thread object, owned also by each delivery in flight, so a
  // delivery never reaches into a thread object that has already been released.
  struct HandlerSlot {
    std::mutex mutex;
    TCommEvent OnCommEvent;  // guarded by mutex
  };
  const std::shared_ptr<HandlerSlot> handler_slot_ = std::make_shared<HandlerSlot>();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace kolt2
