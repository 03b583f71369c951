// The loader of the maker's USB library (CutusbLibrary) in this process, against the stand-in
// CUTUSB.DLL that the build puts beside the test program: the five functions reached through
// their ordinals, the list and a whole Connect through them, handles refused before they reach
// the library, and calls that overlap on one handle. The stand-in logs every call that reaches
// it, which is how a test sees what did not.
#include "connections/os/cutusb_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "exchange/commands.h"
#include "serial/comm.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "tests/connections/memory_devices.h"
#include "tests/connections/os/cutusb_test_support.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::string kIdentityQuery(QueryText(IdentityQuery));

// The identity reply of a cutter the stand-in has not been told about, as one read brings it.
std::string DefaultIdentityReply() {
  return sim::Machine().Receive(kIdentityQuery).at(0) + "\r";
}

// The library loaded with the stand-in set up as the test says; the stand-in is unloaded again
// when the bench goes, so the next test gets a fresh one.
struct LoaderBench {
  test::StandinEnvironment standin;
  std::optional<CutusbLibrary> library;

  using Setting = std::pair<std::string, std::string>;  // name without KOLT2_CUTUSB_, value
  explicit LoaderBench(std::initializer_list<Setting> settings = {}) {
    for (const auto& [name, value] : settings) standin.Set(name, value);
    library.emplace();
  }
  ~LoaderBench() {
    library.reset();
    EXPECT_EQ(::GetModuleHandleA("CUTUSB.DLL"), nullptr) << "the stand-in stayed loaded";
  }

  // What the stand-in logged after the first `skip` lines.
  Lines LogAfter(std::size_t skip) const {
    Lines log = standin.Log();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(skip, log.size())));
    return log;
  }

  // Polls until a reply can be read (at most `limit`), then reads it.
  std::string AwaitReply(std::int32_t handle, std::chrono::milliseconds limit = 2s) {
    std::int32_t out = 0;
    const auto until = Clock::now() + limit;
    while (library->VendorUsbPoll(handle, &out) < 0) {
      if (Clock::now() > until) return "(no reply)";
      std::this_thread::sleep_for(5ms);
    }
    std::array<std::uint8_t, VendorUsb::kReadCapacity> buffer{};
    std::int32_t count = -1;
    if (library->VendorUsbRead(handle, buffer.data(), VendorUsb::kReadCapacity, &count) < 0)
      return "(read failed)";
    return std::string(buffer.begin(), buffer.begin() + std::clamp(count, 0, 128));
  }

  // Waits until the stand-in logged `line` (at most 5 s).
  bool AwaitLogLine(const std::string& line) const {
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
      const Lines log = standin.Log();
      if (std::find(log.begin(), log.end(), line) != log.end()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::int32_t Write(std::int32_t handle, const std::string& text) {
    return library->VendorUsbWrite(handle, reinterpret_cast<const std::uint8_t*>(text.data()),
                                   static_cast<std::int32_t>(text.size()));
  }
};

bool SamePath(std::string a, std::string b) {
  const auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
  };
  lower(a);
  lower(b);
  return a == b;
}

TEST(CutusbLibrary, ReachesEachFunctionThroughItsOrdinal) {
  LoaderBench bench({{"DEVICES", "2"}});
  CutusbLibrary& usb = *bench.library;
  ASSERT_EQ(usb.Unavailable(), std::nullopt);
  EXPECT_TRUE(SamePath(usb.LoadedFrom(), (test::ProgramFolder() / "CUTUSB.DLL").string()))
      << usb.LoadedFrom();
  const std::size_t before = bench.standin.Log().size();

  EXPECT_EQ(usb.VendorUsbOpen(0), -1);
  const std::int32_t handle = usb.VendorUsbOpen(2);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(usb.Claim(handle), std::nullopt);
  EXPECT_EQ(bench.Write(handle, kIdentityQuery), 5);
  const std::string reply = DefaultIdentityReply();
  EXPECT_EQ(bench.AwaitReply(handle), reply);
  EXPECT_EQ(usb.VendorUsbClose(handle), 0);

  const std::string h = std::to_string(handle);
  Lines log = bench.LogAfter(before);
  // Polls that found nothing yet are left out: their number depends on the timing.
  log.erase(std::remove(log.begin(), log.end(), "poll " + h + " = -1"), log.end());
  EXPECT_EQ(log, (Lines{"open 0 = -1", "open 2 = " + h, "command " + sim::Printable(kIdentityQuery),
                        "write " + h + " 5 = 5", "poll " + h + " = 0",
                        "read " + h + " 128 = 0 " + std::to_string(reply.size()),
                        "close " + h + " = 0"}));
}

TEST(CutusbLibrary, RefusesHandlesItDidNotHandOutWithoutCallingTheLibrary) {
  LoaderBench bench({{"DEVICES", "0"}});
  CutusbLibrary& usb = *bench.library;
  const std::int32_t open = usb.VendorUsbOpen(0);
  const std::int32_t closed = usb.VendorUsbOpen(0);
  ASSERT_NE(open, -1);
  ASSERT_NE(closed, -1);
  ASSERT_EQ(usb.VendorUsbClose(closed), 0);
  // A handle the library handed out to another loader in this process: the library would take
  // it, so only the loader's own table keeps it out.
  CutusbLibrary other;
  const std::int32_t others = other.VendorUsbOpen(0);
  ASSERT_NE(others, -1);
  const std::size_t before = bench.standin.Log().size();

  const std::array<std::uint8_t, 5> bytes{};
  std::array<std::uint8_t, 128> buffer{};
  std::int32_t value = 0;
  for (const std::int32_t handle : {-1, 0, closed, others, open + 1000, -2}) {
    SCOPED_TRACE(handle);
    EXPECT_LT(usb.VendorUsbWrite(handle, bytes.data(), 5), 0);
    EXPECT_LT(usb.VendorUsbPoll(handle, &value), 0);
    EXPECT_LT(usb.VendorUsbRead(handle, buffer.data(), 128, &value), 0);
    EXPECT_LT(usb.VendorUsbClose(handle), 0);
    EXPECT_EQ(usb.Claim(handle), (VendorRefusal{DeviceError::NotFound, {}}));
  }
  // Arguments the library could not use, on a handle it handed out.
  EXPECT_LT(usb.VendorUsbOpen(-1), 0);
  EXPECT_LT(usb.VendorUsbWrite(open, bytes.data(), -1), 0);
  EXPECT_LT(usb.VendorUsbWrite(open, nullptr, 5), 0);
  EXPECT_LT(usb.VendorUsbRead(open, buffer.data(), 128, nullptr), 0);
  EXPECT_LT(usb.VendorUsbRead(open, nullptr, 128, &value), 0);
  EXPECT_LT(usb.VendorUsbRead(open, buffer.data(), -1, &value), 0);
  EXPECT_EQ(bench.LogAfter(before), Lines{});

  // A poll without an out-value still reaches the library, with one of the loader's.
  EXPECT_LT(usb.VendorUsbPoll(open, nullptr), 0);
  EXPECT_EQ(bench.LogAfter(before), (Lines{"poll " + std::to_string(open) + " = -1"}));
  EXPECT_EQ(other.VendorUsbClose(others), 0);
}

TEST(CutusbLibrary, AWriteInTheLibraryHoldsUpNoPollOrReadOfTheSameHandle) {
  // Every write spends 600 ms in the library before it reaches the cutter.
  LoaderBench bench({{"DEVICES", "0"}, {"WRITE_PAUSE_MS", "600"}});
  CutusbLibrary& usb = *bench.library;
  const std::int32_t handle = usb.VendorUsbOpen(0);
  ASSERT_NE(handle, -1);

  auto written =
      std::async(std::launch::async, [&] { return bench.Write(handle, kIdentityQuery); });
  ASSERT_TRUE(bench.AwaitLogLine("write " + std::to_string(handle) + " pauses"));
  std::int32_t value = 0;
  std::array<std::uint8_t, 128> buffer{};
  EXPECT_LT(usb.VendorUsbPoll(handle, &value), 0);  // no reply before the write is through
  EXPECT_LT(usb.VendorUsbRead(handle, buffer.data(), 128, &value), 0);
  EXPECT_EQ(written.wait_for(0s), std::future_status::timeout)
      << "the poll and the read waited for the write";

  EXPECT_EQ(written.get(), 5);
  EXPECT_EQ(bench.AwaitReply(handle), DefaultIdentityReply());
  EXPECT_EQ(usb.VendorUsbClose(handle), 0);
}

TEST(CutusbLibrary, AHandleClosedWhileAWriteIsInTheLibraryIsClosedThereAfterIt) {
  LoaderBench bench({{"DEVICES", "0"}, {"WRITE_PAUSE_MS", "600"}});
  CutusbLibrary& usb = *bench.library;
  const std::int32_t handle = usb.VendorUsbOpen(0);
  ASSERT_NE(handle, -1);
  const std::string h = std::to_string(handle);
  const std::size_t before = bench.standin.Log().size();

  auto written =
      std::async(std::launch::async, [&] { return bench.Write(handle, kIdentityQuery); });
  ASSERT_TRUE(bench.AwaitLogLine("write " + h + " pauses"));
  EXPECT_EQ(usb.VendorUsbClose(handle), 0);
  // Closed for every caller at once, although the library still holds it.
  std::int32_t value = 0;
  EXPECT_LT(usb.VendorUsbPoll(handle, &value), 0);
  EXPECT_LT(usb.VendorUsbClose(handle), 0);
  EXPECT_EQ(written.wait_for(0s), std::future_status::timeout) << "the close waited for the write";
  EXPECT_EQ(written.get(), 5);

  EXPECT_EQ(bench.LogAfter(before),
            (Lines{"write " + h + " pauses", "command " + sim::Printable(kIdentityQuery),
                   "write " + h + " 5 = 5", "close " + h + " = 0"}));
}

// What tests of other programs set through the environment reaches the stand-in's cutters; a
// setting it cannot read leaves it without a device, and says why in its log.
TEST(CutusbLibrary, TheStandinTakesItsSettingsFromTheEnvironment) {
  test::TempDir dir;
  const std::filesystem::path badState = dir.Path() / "bad.txt";
  std::ofstream(badState) << "model Marten 24 QV\ncolour red\n";
  const std::string identity = DefaultIdentityReply().substr(0, DefaultIdentityReply().size() - 1);
  const std::string garbage(sim::kGarbageReply);
  struct Case {
    LoaderBench::Setting setting;
    Lines replies;      // to two identity queries; {} when no device opens
    std::string error;  // the stand-in's "error" line, if any
  };
  const Case cases[] = {
      {{"LINE_END", "crlf"}, {identity + "\r\n", identity + "\r\n"}, ""},
      {{"LINE_END", "none"}, {identity, identity}, ""},
      {{"FAULT", "garbage:1"}, {garbage + "\r", identity + "\r"}, ""},
      {{"FAULT", "silent"}, {"(no reply)", "(no reply)"}, ""},
      {{"DEVICES", ""}, {}, ""},
      {{"DEVICES", "0,9"}, {}, "error KOLT2_CUTUSB_DEVICES: no index 9"},
      {{"LINE_END", "lf"}, {}, "error KOLT2_CUTUSB_LINE_END: 'lf' is none of cr, crlf, none"},
      {{"STATE", badState.string()},
       {},
       "error " + badState.string() + " line 2: unknown key 'colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.first + "=" + c.setting.second);
    LoaderBench bench({c.setting});
    const std::int32_t handle = bench.library->VendorUsbOpen(0);
    Lines replies;
    if (handle != -1) {
      for (int i = 0; i < 2; ++i) {
        bench.Write(handle, kIdentityQuery);
        replies.push_back(bench.AwaitReply(handle, 300ms));
      }
      bench.library->VendorUsbClose(handle);
    }
    EXPECT_EQ(replies, c.replies);
    Lines errors;
    for (const std::string& line : bench.standin.Log())
      if (line.rfind("error ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, c.error.empty() ? Lines{} : Lines{c.error});
  }
}

// The connection list and a whole Connect as the window makes them, through the loader and the
// stand-in: cutters at 1 and 3 whose state the test set, the connect queries answered, and a
// setting written back into the state file.
TEST(CutusbLibrary, ListsAndConnectsAsTheWindowDoes) {
  test::TempDir dir;
  const std::filesystem::path state = dir.Path() / "cutter.txt";
  std::ofstream(state) << "hard_clip 0 0 24680 13570\nx_scale 10012.5\n"
                          "model Marten 48 stand-in\nversion V9.87\n";
  LoaderBench bench({{"DEVICES", "1,3"}, {"STATE", state.string()}});
  CutusbLibrary& usb = *bench.library;

  EXPECT_EQ(VendorUsbEntries(usb),
            (std::vector<ConnectionEntry>{{"ORV USB1", ConnectionKind::VendorUsb, 1},
                                          {"ORV USB3", ConnectionKind::VendorUsb, 3}}));

  test::MemoryDevices devices;
  CUsbIF usbIf(devices);
  TComm comm;
  CommandExchange exchange;
  OpenedConnection opened = OpenConnection({comm, exchange, usbIf, usb}, ConnectionKind::VendorUsb,
                                           {"ORV USB3", 1}, VendorUsbEntries(usb));
  ASSERT_EQ(opened.outcome, OpenOutcome::Opened) << opened.detail;
  exchange.Attach(std::move(opened.transport));
  for (const CommandCode query : kConnectQueryOrder) exchange.SendCommand(query);
  exchange.AwaitReply();
  const MachineStatus status = exchange.Status();
  EXPECT_EQ(status.ModelName, "Marten 48 stand-in");
  EXPECT_EQ(status.VersionText, "V9.87");
  EXPECT_EQ(status.XScale, 10012.5);

  const std::string offset = "\x1B.C1;16;3:";  // blade offset 0.275 mm
  exchange.WriteToMachine(offset);
  exchange.Attach(nullptr);
  const Lines saved = test::ReadLines(state);
  EXPECT_NE(std::find(saved.begin(), saved.end(), "offset_um 275"), saved.end());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "model Marten 48 stand-in"), saved.end());

  Lines commands;
  for (const std::string& line : bench.standin.Log())
    if (line.rfind("command ", 0) == 0) commands.push_back(line.substr(8));
  Lines sent;
  for (const CommandCode query : kConnectQueryOrder)
    sent.push_back(sim::Printable(QueryText(query)));
  sent.push_back(sim::Printable(offset));
  EXPECT_EQ(commands, sent);
}

}  // namespace
}  // namespace kolt2
