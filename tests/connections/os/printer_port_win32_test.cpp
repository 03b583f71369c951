// The Windows printer port on overlapped handles, against the stand-in for a printer-class
// device (a message-mode named pipe, one message a transfer), with the exchange's own reader wake
// waiting on its ReadWaitable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "connections/os/printer_port.h"
#include "exchange/os/reader_wake.h"
#include "tests/support/fake_device_node.h"

namespace kolt2::printer_os {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Woken = exchange_os::ReaderWake::Woken;
using test::FakeDeviceNode;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A port on a read handle and its duplicate, as the device system opens a printer-class device.
struct PortBench {
  std::unique_ptr<FakeDeviceNode> node = std::make_unique<FakeDeviceNode>();
  std::unique_ptr<PrinterPort> port;
  exchange_os::ReaderWake wake;

  PortBench() {
    DeviceHandle read = node->Open();
    DeviceHandle write = node->Duplicate(read);
    port = std::make_unique<PrinterPort>(std::move(read), std::move(write));
  }

  // One read of at most `room` bytes, as text; "<nothing>", "<zero>" or "<failed>" otherwise.
  std::string Read(std::size_t room = 256) {
    std::string buffer(room, '\0');
    const ReadOutcome r = port->ReadNow({reinterpret_cast<std::uint8_t*>(buffer.data()), room});
    switch (r.kind) {
      case ReadOutcome::Kind::Bytes:
        return buffer.substr(0, r.count);
      case ReadOutcome::Kind::Nothing:
        return "<nothing>";
      case ReadOutcome::Kind::ZeroLength:
        return "<zero>";
      case ReadOutcome::Kind::Failed:
        break;
    }
    return "<failed>";
  }

  // What the exchange's reader sees: the wake, or the port's waitable.
  Woken Wait(std::chrono::milliseconds bound) { return wake.Wait(bound, port->ReadWaitable()); }
};

TEST(PrinterPortWin32, WriteReturnsOnceTheDeviceHasTakenIt) {
  PortBench bench;
  const auto start = Clock::now();
  EXPECT_EQ(bench.port->WriteWithin(Bytes("\x1B.R4:\r\n"), 1s),
            WriteResult::Of(7, 7, WriteError::None));
  const auto took = Clock::now() - start;
  EXPECT_EQ(bench.node->Received(), "\x1B.R4:\r\n");
  EXPECT_LT(took, 500ms);
  std::printf("[ figures  ] write taken by the device in %.2f ms\n", Ms(took));
  EXPECT_EQ(bench.port->WriteWithin({}, 1s), WriteResult::Of(0, 0, WriteError::None));
}

// Nothing is read until something is there; the reader then wakes on the read in flight and
// finds the transfer whole, and the next read is in flight again at once.
TEST(PrinterPortWin32, ReadInFlightWakesTheReaderWhenATransferArrives) {
  PortBench bench;
  EXPECT_EQ(bench.Read(), "<nothing>");
  EXPECT_EQ(bench.Wait(30ms), Woken::Elapsed);

  std::thread device([&] {
    std::this_thread::sleep_for(60ms);
    bench.node->Queue("a,b,Marten 24,c\r");
  });
  const auto start = Clock::now();
  const Woken woken = bench.Wait(2s);
  const auto took = Clock::now() - start;
  device.join();
  EXPECT_EQ(woken, Woken::Readable);
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 1s);
  std::printf("[ figures  ] reader woken %.2f ms after it began waiting (transfer sent at 60 ms)\n",
              Ms(took));
  EXPECT_EQ(bench.Read(), "a,b,Marten 24,c\r");
  EXPECT_EQ(bench.Wait(0ms), Woken::Elapsed);
  EXPECT_EQ(bench.Read(), "<nothing>");

  // A wake of the exchange wins over the port.
  bench.node->Queue("x");
  bench.wake.Signal();
  EXPECT_EQ(bench.Wait(1s), Woken::Signalled);
  EXPECT_EQ(bench.Wait(1s), Woken::Readable);
  EXPECT_EQ(bench.Read(), "x");
}

// What does not fit the caller's buffer waits for the next reads, and the waitable stays ready
// until it has been taken; transfers keep their bounds, a transfer larger than the port's own
// buffer included.
TEST(PrinterPortWin32, BytesThatDidNotFitWaitForTheNextRead) {
  PortBench bench;
  bench.node->Queue("0123456789");
  bench.node->Queue("XY");
  ASSERT_EQ(bench.Wait(2s), Woken::Readable);
  EXPECT_EQ(bench.Read(4), "0123");
  EXPECT_EQ(bench.Wait(0ms), Woken::Readable);
  EXPECT_EQ(bench.Read(4), "4567");
  EXPECT_EQ(bench.Read(4), "89");
  ASSERT_EQ(bench.Wait(2s), Woken::Readable);
  EXPECT_EQ(bench.Read(4), "XY");

  std::string large(10000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  bench.node->Queue(large);
  std::string got;
  while (got.size() < large.size() && bench.Wait(2s) == Woken::Readable) {
    const std::string part = bench.Read(256);
    if (part.front() == '<') break;
    got += part;
  }
  EXPECT_EQ(got, large);
  EXPECT_EQ(bench.Read(), "<nothing>");
}

TEST(PrinterPortWin32, ZeroLengthTransferIsReportedAndIsNotTheEnd) {
  PortBench bench;
  bench.node->Queue("");
  bench.node->Queue("after");
  ASSERT_EQ(bench.Wait(2s), Woken::Readable);
  EXPECT_EQ(bench.Read(), "<zero>");
  ASSERT_EQ(bench.Wait(2s), Woken::Readable);
  EXPECT_EQ(bench.Read(), "after");
}

// A device that takes nothing: the write ends at its bound, with nothing counted as taken, and
// the port writes again afterwards.
TEST(PrinterPortWin32, WriteTheDeviceNeverTakesEndsAtItsBound) {
  PortBench bench;
  const std::string flood(4 << 20, '#');  // more than the device's buffer holds
  for (const auto bound : {100ms, 300ms}) {
    const auto start = Clock::now();
    const WriteResult result = bench.port->WriteWithin(Bytes(flood), bound);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.error, WriteError::TimedOut);
    EXPECT_NE(result.status, WriteStatus::Written);
    EXPECT_LT(result.written, flood.size());
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + 500ms);
    std::printf("[ figures  ] write bound %lld ms: returned after %.2f ms, %zu bytes taken\n",
                static_cast<long long>(bound.count()), Ms(took), result.written);
  }
  bench.node->Received();
  EXPECT_EQ(bench.port->WriteWithin(Bytes("PU;"), 1s), WriteResult::Of(3, 3, WriteError::None));
  EXPECT_EQ(bench.node->Received(), "PU;");
}

TEST(PrinterPortWin32, DeviceGoneFailsReadsAndWrites) {
  PortBench bench;
  EXPECT_EQ(bench.Read(), "<nothing>");
  bench.node.reset();  // unplugged, with a read in flight
  EXPECT_EQ(bench.Wait(2s), Woken::Readable);
  EXPECT_EQ(bench.Read(), "<failed>");
  // The next read fails again, without waiting.
  EXPECT_EQ(bench.Read(), "<failed>");
  const WriteResult write = bench.port->WriteWithin(Bytes("OH;"), 1s);
  EXPECT_EQ(write.status, WriteStatus::Failed);
  EXPECT_EQ(write.error, WriteError::Gone);
}

TEST(PrinterPortWin32, DestroyedWithAReadInFlightLetsGoOfTheDevice) {
  PortBench bench;
  EXPECT_EQ(bench.Read(), "<nothing>");
  EXPECT_EQ(bench.node->OpenCount(), 2);
  const auto start = Clock::now();
  bench.port.reset();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 500ms);
  EXPECT_EQ(bench.node->OpenCount(), 0);
  std::printf("[ figures  ] port with a read in flight destroyed in %.2f ms\n", Ms(took));
  // What the device sends now is there for the next open.
  bench.node->Queue("next");
  PrinterPort again(bench.node->Open(), DeviceHandle());
  ASSERT_TRUE(again.WaitReadable(2s));
  std::array<std::uint8_t, 16> buffer{};
  const ReadOutcome r = again.ReadNow(buffer);
  EXPECT_EQ(r.kind, ReadOutcome::Kind::Bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), r.count), "next");
}

TEST(PrinterPortWin32, WithoutHandlesNothingIsReadOrWritten) {
  PrinterPort port{DeviceHandle(), DeviceHandle()};
  EXPECT_FALSE(port.CanRead());
  EXPECT_FALSE(port.ReadWaitable().valid());
  EXPECT_FALSE(port.WaitReadable(10ms));
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(port.ReadNow(buffer).kind, ReadOutcome::Kind::Failed);
  EXPECT_EQ(port.WriteWithin(Bytes("x"), 10ms), WriteResult::NoConnection());
}

}  // namespace
}  // namespace kolt2::printer_os
