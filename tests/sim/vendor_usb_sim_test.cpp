// The in-process vendor USB devices: the contract every caller of kolt2::VendorUsb relies on.
#include "sim/vendor_usb_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kolt2::sim {
namespace {

using std::chrono::milliseconds;

// A clock the test moves by hand, so delays are checked without waiting for them.
class ManualClock {
 public:
  // The function handed out keeps a pointer to this clock, so the clock must outlive the device
  // that calls it.
  VendorUsbSim::NowFunction Function() {
    return [this] { return VendorUsbSim::Clock::time_point(milliseconds(now_ms_.load())); };
  }
  void Advance(milliseconds by) { now_ms_ += by.count(); }

 private:
  std::atomic<long long> now_ms_{1000};
};

class VendorUsbSimTest : public ::testing::Test {
 protected:
  // The body runs once the members are built, so the machine exists when it is plugged in. Index 0
  // is the one index filled here.
  VendorUsbSimTest() { usb_.PlugIn(0, machine_); }

  std::int32_t Write(std::int32_t handle, std::string_view text) {
    return usb_.VendorUsbWrite(handle, reinterpret_cast<const std::uint8_t*>(text.data()),
                               static_cast<std::int32_t>(text.size()));
  }
  // One poll and, when it says so, one read of at most `capacity` bytes; "" when nothing.
  std::string PollAndRead(std::int32_t handle, std::int32_t capacity = VendorUsb::kReadCapacity) {
    std::int32_t out = -1;
    if (usb_.VendorUsbPoll(handle, &out) < 0) return "";
    // Sixteen bytes beyond the capacity carry a fill value: with a capacity of 5 the buffer holds
    // 21 bytes, and bytes 5 to 20 must still be 0xAA after the read.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity) + 16, 0xAA);
    std::int32_t count = -1;
    EXPECT_GE(usb_.VendorUsbRead(handle, buffer.data(), capacity, &count), 0);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], 0xAA) << "written past the capacity";
    }
    // The EXPECT checks above do not stop the function, so a negative count is raised to 0 before
    // it forms the end of the range.
    return std::string(buffer.begin(), buffer.begin() + std::max(count, 0));
  }

  // Members are built in this order and destroyed in reverse. usb_ takes its time from clock_ and
  // serves machine_, so it must stay last.
  ManualClock clock_;
  Machine machine_;
  VendorUsbSim usb_{clock_.Function()};
};

TEST_F(VendorUsbSimTest, BadHandlesFailAndDoNothing) {
  const std::int32_t closed = usb_.VendorUsbOpen(0);
  ASSERT_GT(closed, 0);
  EXPECT_EQ(usb_.VendorUsbClose(closed), 0);

  for (const std::int32_t handle : {-1, 0, 12345, closed}) {
    SCOPED_TRACE(handle);
    std::uint8_t buffer[128] = {};
    // Neither output may change on failure: still finding 77 afterwards shows that a refused poll
    // or read left it alone.
    std::int32_t out = 77, count = 77;
    EXPECT_LT(Write(handle, "\x1B.D6;5;5:"), 0);
    EXPECT_LT(usb_.VendorUsbPoll(handle, &out), 0);
    EXPECT_LT(usb_.VendorUsbRead(handle, buffer, 128, &count), 0);
    EXPECT_LT(usb_.VendorUsbClose(handle), 0);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(count, 77);
  }
  EXPECT_TRUE(machine_.CommandLog().empty()) << "a bad handle reached the machine";

  for (const std::int32_t index : {-1, 1, 3, 4}) EXPECT_EQ(usb_.VendorUsbOpen(index), -1);
}

TEST_F(VendorUsbSimTest, QueryIsPolledAndReadAsOneReply) {
  const std::int32_t handle = usb_.VendorUsbOpen(0);
  ASSERT_GT(handle, 0);
  std::int32_t out = 0;
  EXPECT_LT(usb_.VendorUsbPoll(handle, &out), 0) << "nothing asked yet";

  // The return value counts the whole write: 13 bytes for the first command, 5 for the query. The
  // first gives no reply; the 10100 read back below shows that it was applied before the query was
  // answered.
  EXPECT_EQ(Write(handle, "\x1B.C6;1;10100:\x1B.R3:"), 18);
  EXPECT_EQ(PollAndRead(handle), "0,10100,10000;\r");
  EXPECT_EQ(PollAndRead(handle), "") << "the reply was handed over once";

  // Two queries answered in order, one reply per read.
  Write(handle, "OH;");
  Write(handle, "\x1B.R5:");
  // Both replies are waiting by now, 16 and 7 bytes, and would fit one read of 128 together; they
  // must still come out one at a time.
  EXPECT_EQ(PollAndRead(handle), "0,0,12345,67890\r");
  EXPECT_EQ(PollAndRead(handle), "0,0,0;\r");

  // Bad arguments on a good handle fail as well.
  std::int32_t count = 0;
  EXPECT_LT(usb_.VendorUsbWrite(handle, nullptr, 3), 0);
  EXPECT_LT(usb_.VendorUsbRead(handle, nullptr, 128, &count), 0);
}

TEST_F(VendorUsbSimTest, ReadHandsOverAtMostTheCapacity) {
  FaultTimings timings;
  timings.long_line_length = 300;
  // Plugging in again is how index 0 gets other timings. It has to come before VendorUsbOpen,
  // because a re-plug kills the handles opened earlier.
  usb_.PlugIn(0, machine_, LineEnd::Cr, timings);
  usb_.SetFault(0, Fault::LongLine, 1);
  const std::int32_t handle = usb_.VendorUsbOpen(0);
  Write(handle, "\x1B.R4:");
  Write(handle, "\x1B.R3:");

  std::string line;
  std::vector<std::size_t> sizes;
  while (line.size() < 301) {
    const std::string part = PollAndRead(handle);
    ASSERT_FALSE(part.empty());
    sizes.push_back(part.size());
    line += part;
  }
  // 300 characters and the "\r" make 301 bytes: two full reads of 128 and a last one of 45.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 128, 45}));
  const std::string identity = "0,KOLT,Marten 24 QV,V2.10,2024/03/15,10:30:00;";
  EXPECT_EQ(line, identity + std::string(300 - identity.size(), ' ') + "\r");
  // The next reply is not mixed into the last read of the long one.
  EXPECT_EQ(PollAndRead(handle, 5), "0,100");
  // Bytes beyond the capacity stay for the next read: two reads of 5 take "0,100" and "00,10", the
  // first ten bytes of one reply.
  EXPECT_EQ(PollAndRead(handle, 5), "00,10");
}

TEST_F(VendorUsbSimTest, SplitReplyBecomesReadableInTwoSteps) {
  usb_.SetFault(0, Fault::Split, 1);
  const std::int32_t handle = usb_.VendorUsbOpen(0);
  Write(handle, "OH;");
  EXPECT_EQ(PollAndRead(handle), "0,0,123");
  // The second part is due 60 ms later on the manual clock: nothing at 59, the rest at exactly 60.
  clock_.Advance(milliseconds(59));
  EXPECT_EQ(PollAndRead(handle), "");
  clock_.Advance(milliseconds(1));
  EXPECT_EQ(PollAndRead(handle), "45,67890\r");
}

TEST_F(VendorUsbSimTest, HangUpMakesTheDeviceVanish) {
  usb_.SetFault(0, Fault::HangUp);
  const std::int32_t handle = usb_.VendorUsbOpen(0);
  Write(handle, "OH;");
  EXPECT_EQ(PollAndRead(handle), "0,0,123");
  EXPECT_TRUE(usb_.IsPluggedIn(0)) << "gone only after the pause";
  clock_.Advance(FaultTimings{}.hang_up_delay);

  std::int32_t out = 0;
  EXPECT_LT(usb_.VendorUsbPoll(handle, &out), 0);
  EXPECT_FALSE(usb_.IsPluggedIn(0));
  EXPECT_LT(Write(handle, "OH;"), 0);
  EXPECT_EQ(usb_.VendorUsbOpen(0), -1);
  EXPECT_EQ(usb_.VendorUsbClose(handle), 0) << "a dead handle can still be released";
}

TEST_F(VendorUsbSimTest, EachIndexServesItsOwnMachineAndReplugKillsOldHandles) {
  Machine other;
  other.SetModel("Plotter X60");
  usb_.PlugIn(2, other);
  const std::int32_t first = usb_.VendorUsbOpen(0);
  const std::int32_t third = usb_.VendorUsbOpen(2);
  ASSERT_GT(first, 0);
  ASSERT_GT(third, 0);
  EXPECT_NE(first, third);
  Write(first, "\x1B.R4:");
  Write(third, "\x1B.R4:");
  // Read in the opposite order of the writes: a reply must wait with its own handle, whatever is
  // read on another index.
  EXPECT_EQ(PollAndRead(third), "0,KOLT,Plotter X60,V2.10,2024/03/15,10:30:00;\r");
  EXPECT_EQ(PollAndRead(first), "0,KOLT,Marten 24 QV,V2.10,2024/03/15,10:30:00;\r");

  usb_.Unplug(2);
  EXPECT_LT(Write(third, "OH;"), 0);
  EXPECT_EQ(usb_.VendorUsbOpen(2), -1);
  usb_.PlugIn(2, other);
  EXPECT_LT(Write(third, "OH;"), 0) << "a handle from before the re-plug";
  EXPECT_GT(usb_.VendorUsbOpen(2), 0);
}

// The window thread writes while the reader thread polls and reads the same handle.
TEST(VendorUsbSimThreads, WriteOverlapsPollAndRead) {
  Machine machine;
  VendorUsbSim usb;
  usb.PlugIn(0, machine);
  const std::int32_t handle = usb.VendorUsbOpen(0);
  constexpr int kQueries = 300;

  std::atomic<int> answered{0};
  std::thread reader([&] {
    // A lost reply ends the loop at this deadline instead of blocking the join for good; the count
    // check after the join then fails.
    const auto deadline = VendorUsbSim::Clock::now() + std::chrono::seconds(20);
    std::int32_t out = 0;
    std::uint8_t buffer[VendorUsb::kReadCapacity];
    while (answered.load() < kQueries && VendorUsbSim::Clock::now() < deadline) {
      if (usb.VendorUsbPoll(handle, &out) < 0) {
        std::this_thread::yield();
        continue;
      }
      std::int32_t count = 0;
      ASSERT_GE(usb.VendorUsbRead(handle, buffer, sizeof buffer, &count), 0);
      const std::string reply(reinterpret_cast<const char*>(buffer),
                              static_cast<std::size_t>(count));
      // This thread alone changes answered, so it is also the number of the reply just read.
      // Replies come in the order of the queries: query 4 sets the mark to 4;1 and expects
      // "0,4,1;\r", query 5 is a plain "OH;".
      const int i = answered.load();
      ASSERT_EQ(reply, i % 2 ? "0,0,12345,67890\r" : "0," + std::to_string(i) + ",1;\r");
      machine.State();  // state read while the other thread applies commands
      ++answered;
    }
  });
  for (int i = 0; i < kQueries; ++i) {
    const std::string command = i % 2 ? "OH;" : "\x1B.D6;" + std::to_string(i) + ";1:\x1B.R5:";
    usb.VendorUsbWrite(handle, reinterpret_cast<const std::uint8_t*>(command.data()),
                       static_cast<std::int32_t>(command.size()));
  }
  reader.join();
  EXPECT_EQ(answered.load(), kQueries);
  // Even queries move the mark, so of 300 queries, numbered from 0, the last to do so is 298.
  EXPECT_EQ(machine.State().mark_x, kQueries - 2);
}

}  // namespace
}  // namespace kolt2::sim
