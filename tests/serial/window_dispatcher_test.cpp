/*
 * Checks how a worker thread hands a call to the window thread and blocks until it has run or been
 * cancelled. The test thread plays the window thread: it runs queued calls through the pump or the
 * dispatcher, while a second thread sits in RunAndWait. That returns true once the call has run
 * and false when cancellation released the worker first.
 */
#include "serial/window_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "tests/serial/pump.h"

namespace kolt2 {
namespace {

using testing::Pump;

TEST(WindowDispatcherTest, CallRunsOnTheWindowThreadAndReleasesTheWorker) {
  Pump pump;
  std::atomic<bool> cancel{false};
  std::thread::id ran_on;
  auto worker = std::async(std::launch::async, [&] {
    return pump.dispatcher()->RunAndWait([&] { ran_on = std::this_thread::get_id(); }, cancel);
  });
  ASSERT_TRUE(pump.RunUntil([&] { return ran_on != std::thread::id{}; }));
  EXPECT_TRUE(worker.get());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WindowDispatcherTest, CancelledCallThatHadNotStartedNeverRuns) {
  Pump pump;
  std::atomic<bool> cancel{false};
  std::atomic<bool> ran{false};
  auto worker = std::async(std::launch::async, [&] {
    return pump.dispatcher()->RunAndWait([&] { ran = true; }, cancel);
  });
  // Cancelling before the post would make RunAndWait refuse at once, and the case of a call
  // already queued would go untested.
  ASSERT_TRUE(pump.WaitForPost());
  cancel = true;
  pump.dispatcher()->Wake();
  EXPECT_FALSE(worker.get());
  pump.dispatcher()->RunPending();
  EXPECT_FALSE(ran);
  // Already cancelled: nothing is queued at all.
  EXPECT_FALSE(pump.dispatcher()->RunAndWait([&] { ran = true; }, cancel));
  pump.dispatcher()->RunPending();
  EXPECT_FALSE(ran);
}

TEST(WindowDispatcherTest, CallMayReleaseItsOwnWorkerWhileRunning) {
  // The window thread stops the worker from inside the worker's call (a handler that closes the
  // port): the worker must not keep waiting for the call that is waiting for it.
  Pump pump;
  std::atomic<bool> cancel{false};
  // Declared before it is assigned because the call captures it; the call runs only inside
  // RunUntil below, when the assignment is complete.
  std::future<bool> worker;
  bool worker_returned_inside_call = false;
  worker = std::async(std::launch::async, [&] {
    return pump.dispatcher()->RunAndWait(
        [&] {
          cancel = true;
          pump.dispatcher()->Wake();
          worker_returned_inside_call =
              worker.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        },
        cancel);
  });
  ASSERT_TRUE(pump.RunUntil([&] { return cancel.load(); }));
  EXPECT_TRUE(worker_returned_inside_call);
  // False here does not mean the call never ran, only that the worker left before it ended.
  EXPECT_FALSE(worker.get());
}

TEST(WindowDispatcherTest, RunPendingUntilServesCallsWhileWaiting) {
  WindowDispatcher dispatcher([] {});  // nobody else pumps
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  int calls = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) dispatcher.RunAndWait([&] { ++calls; }, cancel);
    finished = true;
    // The third call has returned before finished is set, so this wake makes the waiting loop look
    // at its condition again.
    dispatcher.Wake();
  });
  dispatcher.RunPendingUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(calls, 3);
}

TEST(WindowDispatcherTest, ThrowingCallStillReleasesItsWorker) {
  Pump pump;
  std::atomic<bool> cancel{false};
  auto worker = std::async(std::launch::async, [&] {
    return pump.dispatcher()->RunAndWait([] { throw std::runtime_error("handler failed"); },
                                         cancel);
  });
  ASSERT_TRUE(pump.WaitForPost());
  // The exception surfaces on the thread that runs the call, not in the worker, which still gets
  // true.
  EXPECT_THROW(pump.dispatcher()->RunPending(), std::runtime_error);
  EXPECT_TRUE(worker.get());
}

}  // namespace
}  // namespace kolt2
