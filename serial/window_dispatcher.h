// Hands calls from worker threads to the window thread and waits until they ran there.
//
// The serial component's event thread delivers each line event this way, so that handlers run on
// the window thread like every other control handler. The dispatcher knows nothing of any window
// toolkit: `notify` tells the window thread that there is work, and the window thread answers by
// calling RunPending(). In the application notify posts a queued call to the Qt event loop; in
// tests a pump of our own calls RunPending().
//
// Cancelling. A worker that waits in RunAndWait can be released by its cancel flag: set the flag,
// then call Wake(). A call that was still queued is then removed and never runs; a call that is
// already running on the window thread runs to its end without the worker waiting for it, so a
// call must own everything it uses (capture by value) and must not rely on the worker's stack
// after it has started. This is what lets the window thread stop a worker from inside one of the
// worker's own calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kolt2 {

class WindowDispatcher {
 public:
  // notify is called (from the worker thread) each time a call is queued; it must arrange for
  // RunPending() to run on the window thread soon. It must not block on the window thread.
  explicit WindowDispatcher(std::function<void()> notify);
  ~WindowDispatcher();

  WindowDispatcher(const WindowDispatcher&) = delete;
  WindowDispatcher& operator=(const WindowDispatcher&) = delete;

  // Worker thread: queues call and waits until it has run on the window thread (true), or until
  // cancel is true and Wake() has been called (false). A cancelled call that had not started is
  // never run. Returns false at once when cancel is already true.
  bool RunAndWait(std::function<void()> call, const std::atomic<bool>& cancel);

  // Window thread: runs every queued call now, oldest first. A call that throws is counted as run
  // (its worker goes on); the exception leaves RunPending, and calls still queued wait for the
  // next RunPending.
  void RunPending();

  // Window thread: runs queued calls as they arrive until done() returns true. done() is tested
  // after each round of calls and after every Wake(). Used to wait for a worker to end while still
  // serving it, so that neither thread waits for the other for ever.
  void RunPendingUntil(const std::function<bool()>& done);

  // Any thread: makes every RunAndWait and RunPendingUntil test its condition again. Call it after
  // setting a cancel flag or anything a done() predicate looks at.
  void Wake();

 private:
  struct Entry;

  std::shared_ptr<Entry> TakeNextLocked();
  void RunEntry(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& entry);

  const std::function<void()> notify_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Entry>> queue_;  // guarded by mutex_
};

}  // namespace kolt2
