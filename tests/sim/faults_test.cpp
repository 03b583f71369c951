// Faulty reply delivery: the exact bytes each fault produces, and how the faults look to a tool
// reading the pty.
#include "sim/faults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "tests/sim/pty_client.h"

namespace kolt2::sim {
namespace {

using std::chrono::milliseconds;
using testing::Clock;
using testing::PtyClient;

constexpr std::string_view kHardClip = "0,0,12345,67890";

TEST(ReplyShaper, EachFaultShapesTheReplyItsWay) {
  FaultTimings timings;
  timings.split_at = 7;
  timings.split_pause = milliseconds(60);
  timings.drip_interval = milliseconds(3);
  timings.hang_up_delay = milliseconds(100);
  timings.long_line_length = 1100;
  timings.flood_bytes = 5000;

  const std::string tail(kZeroByteTail);
  const struct {
    Fault fault;
    LineEnd line_end;
    std::vector<Chunk> chunks;
  } cases[] = {
      {Fault::None, LineEnd::Cr, {{milliseconds(0), "0,0,12345,67890\r", false}}},
      {Fault::None, LineEnd::CrLf, {{milliseconds(0), "0,0,12345,67890\r\n", false}}},
      {Fault::None, LineEnd::None, {{milliseconds(0), "0,0,12345,67890", false}}},
      {Fault::Silent, LineEnd::Cr, {}},
      {Fault::Garbage, LineEnd::Cr, {{milliseconds(0), "#%&garbage\r", false}}},
      {Fault::Split,
       LineEnd::Cr,
       {{milliseconds(0), "0,0,123", false}, {milliseconds(60), "45,67890\r", false}}},
      {Fault::Split,
       LineEnd::CrLf,
       {{milliseconds(0), "0,0,123", false}, {milliseconds(60), "45,67890\r\n", false}}},
      {Fault::Split,
       LineEnd::None,
       {{milliseconds(0), "0,0,123", false}, {milliseconds(60), "45,67890", false}}},
      {Fault::ZeroLength,
       LineEnd::Cr,
       {{milliseconds(0), "", false}, {milliseconds(0), "0,0,12345,67890\r", false}}},
      {Fault::HangUp,
       LineEnd::Cr,
       {{milliseconds(0), "0,0,123", false}, {milliseconds(100), "", true}}},
      {Fault::ZeroByte,
       LineEnd::Cr,
       {{milliseconds(0), std::string(kHardClip) + '\0' + tail + "\r", false}}},
      {Fault::LongLine,
       LineEnd::CrLf,
       {{milliseconds(0),
         std::string(kHardClip) + std::string(1100 - kHardClip.size(), ' ') + "\r\n", false}}},
      {Fault::Flood,
       LineEnd::Cr,
       {{milliseconds(0), std::string(5000, kFloodByte) + std::string(kHardClip) + "\r", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FaultName(c.fault)) + (c.line_end == LineEnd::CrLf   ? " crlf"
                                                    : c.line_end == LineEnd::None ? " no line end"
                                                                                  : ""));
    ReplyShaper shaper(c.line_end, timings);
    shaper.SetFault(c.fault);
    EXPECT_EQ(shaper.Shape(kHardClip), c.chunks);
  }

  ReplyShaper drip(LineEnd::Cr, timings);
  drip.SetFault(Fault::Drip);
  const std::vector<Chunk> drops = drip.Shape("0,1");
  EXPECT_EQ(drops, (std::vector<Chunk>{{milliseconds(0), "0", false},
                                       {milliseconds(3), ",", false},
                                       {milliseconds(3), "1", false},
                                       {milliseconds(3), "\r", false}}));
}

TEST(ReplyShaper, FaultCoversOnlyTheRepliesAskedFor) {
  ReplyShaper shaper;
  shaper.SetFault(Fault::Garbage, 2);
  EXPECT_EQ(shaper.Shape("a").front().bytes, "#%&garbage\r");
  EXPECT_EQ(shaper.Shape("b").front().bytes, "#%&garbage\r");
  EXPECT_EQ(shaper.Shape("c").front().bytes, "c\r");

  shaper.SetFault(Fault::Silent);  // until changed
  EXPECT_TRUE(shaper.Shape("d").empty());
  EXPECT_TRUE(shaper.Shape("e").empty());
  shaper.SetFault(Fault::None);
  EXPECT_EQ(shaper.Shape("f").front().bytes, "f\r");

  shaper.SetFault(Fault::Silent, 1, 2);  // the third reply only
  EXPECT_EQ(shaper.Shape("g").front().bytes, "g\r");
  EXPECT_EQ(shaper.Shape("h").front().bytes, "h\r");
  EXPECT_TRUE(shaper.Shape("i").empty());
  EXPECT_EQ(shaper.Shape("j").front().bytes, "j\r");
}

TEST(ReplyShaper, FaultNamesReadBack) {
  for (const Fault fault :
       {Fault::None, Fault::Silent, Fault::Garbage, Fault::Split, Fault::Drip, Fault::HangUp,
        Fault::LongLine, Fault::ZeroByte, Fault::Flood, Fault::ZeroLength}) {
    EXPECT_EQ(FaultFromName(FaultName(fault)), fault);
  }
  EXPECT_EQ(FaultFromName("crash"), std::nullopt);
}

class FaultsOverPty : public ::testing::Test {
 protected:
  static PtyServerOptions Options() {
    PtyServerOptions options;
    // Long enough that a loaded test machine still reads the first part before the rest, and
    // the half reply before the hang-up discards it.
    options.timings.split_pause = milliseconds(200);
    options.timings.hang_up_delay = milliseconds(500);
    options.timings.drip_interval = milliseconds(10);
    return options;
  }

  Machine machine_;
  PtyServer server_{machine_, Options()};
  PtyClient tool_{server_.SlavePath()};
};

TEST_F(FaultsOverPty, SplitReplyArrivesInTwoPartsAPauseApart) {
  server_.SetFault(Fault::Split, 1);
  tool_.Write("OH;");
  const auto first = tool_.ReadUntil([](const std::string& b) { return !b.empty(); });
  const auto first_at = Clock::now();
  EXPECT_EQ(first.bytes, "0,0,123");
  const auto rest = tool_.ReadLine();
  EXPECT_GE(Clock::now() - first_at, milliseconds(150));
  EXPECT_EQ(rest.bytes, "45,67890\r");
  EXPECT_EQ(tool_.Ask("OH;"), kHardClip) << "the fault covered one reply only";
}

TEST_F(FaultsOverPty, DripSendsOneByteAtATime) {
  server_.SetFault(Fault::Drip);
  tool_.Write("\x1B.R3:");
  const auto got = tool_.ReadLine();
  EXPECT_EQ(got.bytes, "0,10000,10000;\r");
  EXPECT_GT(got.reads, 1);
}

// The bytes of a dripped reply are due at fixed steps from its start. A serving thread held up
// in the middle of it (here by the machine taking its time over a command) sends what fell due
// meanwhile as soon as it runs again, instead of starting each later step from its late write.
TEST(PtyServer, ALateServingThreadCatchesUpInsteadOfStretchingADrip) {
  constexpr milliseconds kStep(40);
  constexpr milliseconds kHeldUp(700);
  PtyServerOptions options;
  options.timings.drip_interval = kStep;
  Machine machine;
  machine.SetCommandObserver([&](const std::string& command) {
    if (command == "PU;") std::this_thread::sleep_for(kHeldUp);
  });
  PtyServer server(machine, options);
  server.SetFault(Fault::Drip);
  PtyClient tool(server.SlavePath());

  tool.Write("\x1B.R3:");
  std::string line = tool.ReadUntil([](const std::string& b) { return !b.empty(); }).bytes;
  const auto held_from = Clock::now();
  tool.Write("PU;");  // no reply; holds the serving thread up
  line += tool.ReadLine(false, milliseconds(5000)).bytes;
  const auto took = Clock::now() - held_from;
  EXPECT_EQ(line, "0,10000,10000;\r");
  // The 15 bytes take 560 ms, less than the hold-up: the line is complete soon after it ends.
  // Each step counted from its late write would add some 500 ms of steps after it.
  EXPECT_GE(took, kHeldUp);
  EXPECT_LT(took, kHeldUp + milliseconds(250));
}

TEST_F(FaultsOverPty, CrLfZeroByteAndFloodReachTheToolByteForByte) {
  server_.SetLineEnd(LineEnd::CrLf);
  tool_.Write("\x1B.R3:");
  EXPECT_EQ(tool_.ReadLine(true).bytes, "0,10000,10000;\r\n");

  server_.SetLineEnd(LineEnd::Cr);
  server_.SetFault(Fault::ZeroByte, 1);
  tool_.Write("\x1B.R3:");
  EXPECT_EQ(tool_.ReadLine().bytes, std::string("0,10000,10000;\0#%&\r", 19));

  server_.SetFault(Fault::Flood, 1);
  tool_.Write("\x1B.R3:");
  const auto flood = tool_.ReadLine(false, milliseconds(60000));
  ASSERT_EQ(flood.bytes.size(), (std::size_t{1} << 20) + 15);
  EXPECT_EQ(flood.bytes.find_first_not_of(kFloodByte), std::size_t{1} << 20);
  EXPECT_EQ(flood.bytes.substr(std::size_t{1} << 20), "0,10000,10000;\r");
}

TEST_F(FaultsOverPty, SilentMachineAppliesCommandsButAnswersNothing) {
  server_.SetFault(Fault::Silent, 1);
  tool_.Write("\x1B.D6;5;6:\x1B.R5:");
  EXPECT_EQ(tool_.ReadFor(milliseconds(100)).bytes, "");
  EXPECT_EQ(tool_.Ask("\x1B.R5:"), "0,5,6;");
}

TEST_F(FaultsOverPty, HangUpMidReplyClosesTheLine) {
  server_.SetFault(Fault::HangUp);
  tool_.Write("OH;");
  const auto got = tool_.ReadLine();
  EXPECT_EQ(got.bytes, "0,0,123");
  EXPECT_TRUE(got.line_closed);
  EXPECT_TRUE(server_.IsHungUp());

  pollfd p{tool_.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
}

TEST_F(FaultsOverPty, HangUpOnRequestEndsTheToolsWaitAtOnce) {
  tool_.Write("OH;");
  EXPECT_EQ(tool_.ReadLine().bytes, "0,0,12345,67890\r");
  server_.HangUp();
  EXPECT_TRUE(server_.IsHungUp());
  const auto start = Clock::now();
  const auto after = tool_.ReadLine();
  EXPECT_TRUE(after.line_closed);
  EXPECT_EQ(after.bytes, "");
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  server_.HangUp();  // a second hang-up does nothing
}

// True when a pty opened now, as any other process might open one, gets the number of the pty
// at `path`. The kernel hands out the lowest free number, so new ptys are opened (and kept) until
// one gets that number or a higher one.
bool NumberGoesToANewPty(const std::string& path) {
  const int number = std::stoi(path.substr(path.rfind('/') + 1));
  std::vector<UniqueFd> opened;
  for (int i = 0; i <= number; ++i) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    int got = -1;
    if (!master || ::ioctl(master.get(), TIOCGPTN, &got) != 0) {
      ADD_FAILURE() << "cannot open a pty: " << std::strerror(errno);
      return false;
    }
    if (got >= number) return got == number;
    opened.push_back(std::move(master));
  }
  return false;
}

// However the line goes down, a tool that comes back to the path finds no device, and no other
// pty gets the path while the server lives, even once the tool has closed its side: a reconnect
// or a probe through a stale path must never reach someone else's pty.
TEST(PtyServer, ALineTakenDownKeepsItsPathFromEveryOtherPty) {
  PtyServerOptions options;
  options.timings.hang_up_delay = milliseconds(20);
  const struct {
    const char* how;
    std::function<void(PtyServer&, PtyClient&)> take_down;
  } cases[] = {
      {"HangUp", [](PtyServer& server, PtyClient&) { server.HangUp(); }},
      {"Stop", [](PtyServer& server, PtyClient&) { server.Stop(); }},
      {"hang-up fault",
       [](PtyServer& server, PtyClient& tool) {
         server.SetFault(Fault::HangUp);
         tool.Write("OH;");
         EXPECT_TRUE(tool.ReadLine().line_closed);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Machine machine;
    PtyServer server(machine, options);
    const std::string path = server.SlavePath();
    std::optional<PtyClient> tool(std::in_place, path);
    ASSERT_EQ(tool->Ask("OH;"), kHardClip);

    c.take_down(server, *tool);
    EXPECT_TRUE(tool->ReadFor(milliseconds(100)).line_closed);
    tool.reset();

    errno = 0;
    EXPECT_FALSE(UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)).valid());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(NumberGoesToANewPty(path));
  }
}

TEST(PtyServer, LinkPointsToTheSlaveUntilStop) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kolt2-sim-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / "cutter";
  {
    Machine machine;
    PtyServer server(machine);
    std::filesystem::create_symlink("/nonexistent", link);  // a stale link is replaced
    server.PublishLink(link);
    EXPECT_EQ(std::filesystem::read_symlink(link), server.SlavePath());
    PtyClient tool(link.string());
    EXPECT_EQ(tool.Ask("OH;"), kHardClip);
    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  }
  // A regular file is never overwritten.
  {
    std::FILE* file = std::fopen(link.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    Machine machine;
    PtyServer server(machine);
    EXPECT_THROW(server.PublishLink(link), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(link));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kolt2::sim
