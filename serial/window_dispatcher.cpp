/*
 * Passes calls from a waiting thread to the thread that runs RunPending or RunPendingUntil. A call
 * travels as a shared Entry whose state changes under mutex_, while the call itself runs with the
 * mutex released. The one condition variable wakes both sides: a serving loop when work arrives, a
 * waiter when its entry is done or its flag is set.
 */
#include "serial/window_dispatcher.h"

#include <algorithm>
#include <utility>

namespace kolt2 {

struct WindowDispatcher::Entry {
  enum class State { kQueued, kRunning, kDone };
  explicit Entry(std::function<void()> c) : call(std::move(c)) {}
  std::function<void()> call;
  State state = State::kQueued;  // guarded by the dispatcher's mutex_
};

WindowDispatcher::WindowDispatcher(std::function<void()> notify) : notify_(std::move(notify)) {}

WindowDispatcher::~WindowDispatcher() = default;

bool WindowDispatcher::RunAndWait(std::function<void()> call, const std::atomic<bool>& cancel) {
  auto entry = std::make_shared<Entry>(std::move(call));
  {
    std::lock_guard lock(mutex_);
    if (cancel.load()) return false;
    queue_.push_back(entry);
  }
  changed_.notify_all();  // a RunPendingUntil in progress serves it at once
  if (notify_) notify_();

  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return entry->state == Entry::State::kDone || cancel.load(); });
  if (entry->state == Entry::State::kDone) return true;
  // An entry still queued is erased under the lock, so it can no longer be taken; a running one
  // has already left the queue.
  if (entry->state == Entry::State::kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), entry));
  }
  return false;
}

std::shared_ptr<WindowDispatcher::Entry> WindowDispatcher::TakeNextLocked() {
  if (queue_.empty()) return nullptr;
  std::shared_ptr<Entry> entry = std::move(queue_.front());
  queue_.pop_front();
  entry->state = Entry::State::kRunning;
  return entry;
}

void WindowDispatcher::RunEntry(std::unique_lock<std::mutex>& lock,
                                const std::shared_ptr<Entry>& entry) {
  lock.unlock();
  // A destructor does this so that a call that throws still retakes the lock and releases its
  // waiter.
  struct MarkDone {
    WindowDispatcher& self;
    std::unique_lock<std::mutex>& lock;
    const std::shared_ptr<Entry>& entry;
    ~MarkDone() {
      lock.lock();
      entry->state = Entry::State::kDone;
      self.changed_.notify_all();
    }
  } mark_done{*this, lock, entry};
  entry->call();
}

void WindowDispatcher::RunPending() {
  std::unique_lock lock(mutex_);
  while (std::shared_ptr<Entry> entry = TakeNextLocked()) RunEntry(lock, entry);
}

void WindowDispatcher::RunPendingUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (std::shared_ptr<Entry> entry = TakeNextLocked()) RunEntry(lock, entry);
    // done() runs with mutex_ held, so it must not call back into the dispatcher. Holding it up to
    // the wait means no Wake() is lost in between.
    if (done()) return;
    changed_.wait(lock);
  }
}

void WindowDispatcher::Wake() {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace kolt2
