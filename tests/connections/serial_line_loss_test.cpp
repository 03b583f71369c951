// A serial cutter whose modem lines all go off after Connect: its cable was pulled or it was
// switched off. A pseudo-terminal has no modem lines of its own, so a scripted port behind the
// serial component's seam plays the port; the component's event thread and the window-thread
// hand-off are the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "connections/serial_transport.h"
#include "serial/comm.h"
#include "tests/serial/fake_comm_port.h"
#include "tests/serial/pump.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWritePause = 20ms;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class SerialLineLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    comm_.SetDispatcher(pump_.dispatcher());
    comm_.next_port->SetModemStatus(kMsDsrOn | kMsCtsOn);
    comm_.Open();
    ASSERT_TRUE(comm_.Enabled());
  }
  void TearDown() override { comm_.Close(); }

  // The lines change on the port, and the window thread handles the event.
  void LinesBecome(std::uint32_t status, std::uint32_t events) {
    comm_.port->SetModemStatus(status);
    comm_.port->Post(events);
    ASSERT_TRUE(pump_.WaitForPost());
    pump_.dispatcher()->RunPending();
  }

  testing::Pump pump_;
  testing::FakeComm comm_;
};

TEST_F(SerialLineLoss, OnceEveryLineIsOffWritesReportTheCutterGoneAtOnce) {
  SerialTransport transport(comm_, kWritePause);
  const WriteResult written{WriteStatus::Written, 3, WriteError::None};
  EXPECT_EQ(transport.Write(Bytes("OH;")), written);

  // One line still on: the cutter is there.
  LinesBecome(kMsCtsOn, kEvDsr);
  EXPECT_EQ(transport.Write(Bytes("OH;")), written);
  const std::uint64_t before = comm_.port->bytes_written();

  LinesBecome(0, kEvCts);
  const auto start = Clock::now();
  EXPECT_EQ(transport.Write(Bytes("OH;")), (WriteResult{WriteStatus::Failed, 0, WriteError::Gone}));
  EXPECT_LT(Clock::now() - start, kWritePause) << "no write pause for a cutter that has gone";
  EXPECT_EQ(comm_.port->bytes_written(), before) << "nothing reached the port";

  // Lines that come back do not make it the cutter that was read: Connect again.
  LinesBecome(kMsDsrOn, kEvDsr);
  EXPECT_EQ(transport.Write(Bytes("OH;")).error, WriteError::Gone);
  EXPECT_EQ(comm_.port->bytes_written(), before);
}

TEST_F(SerialLineLoss, TheNextConnectStartsAfresh) {
  SerialTransport first(comm_, 0ms);
  LinesBecome(0, kEvDsr | kEvCts);
  ASSERT_EQ(first.Write(Bytes("OH;")).error, WriteError::Gone);

  // Connect again on the same port, with the cutter back.
  comm_.Close();
  comm_.next_port->SetModemStatus(kMsDsrOn);
  comm_.Open();
  SerialTransport second(comm_, 0ms);
  EXPECT_EQ(second.Write(Bytes("OH;")), (WriteResult{WriteStatus::Written, 3, WriteError::None}));
  EXPECT_EQ(comm_.port->bytes_written(), 3u);
}

}  // namespace
}  // namespace kolt2
