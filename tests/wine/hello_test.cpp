// The smallest GoogleTest program of the Windows build: it shows that GoogleTest, test discovery
// and CTest work under wine, and that a program linked statically runs there on its own, threads
// included (the posix thread model's std::thread and std::mutex).
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

TEST(WineHello, ThreadsAndMutexesWork) {
  std::mutex mutex;
  int sum = 0;
  std::thread other([&] {
    std::lock_guard lock(mutex);
    sum += 2;
  });
  {
    std::lock_guard lock(mutex);
    sum += 1;
  }
  other.join();
  EXPECT_EQ(sum, 3);
}

TEST(WineHello, EachTestIsItsOwnCTestTest) {
  SUCCEED();
}

}  // namespace
