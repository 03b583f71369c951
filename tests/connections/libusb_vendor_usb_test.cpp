#include "connections/os/libusb_vendor_usb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "connections/vendor_reply_buffer.h"

namespace kolt2 {
namespace {

// Runs without a USB bus (or without a cutter on it): the component must say "no device", and
// handles it did not hand out must be refused without touching anything.
TEST(LibusbVendorUsb, WithoutDevicesEveryOpenFailsAndBadHandlesAreRefused) {
  LibusbVendorUsb usb;
  for (std::int32_t index : {0, 1, 2, 3, -1, 1000})
    EXPECT_EQ(usb.VendorUsbOpen(index), -1) << index;

  const std::uint8_t command[] = {0x1B, '.', 'R', '4', ':'};
  for (std::int32_t handle : {-1, 0, 1, 7, 0x7fffffff}) {
    SCOPED_TRACE(handle);
    EXPECT_LT(usb.VendorUsbWrite(handle, command, 5), 0);
    std::int32_t out = 1234;
    EXPECT_LT(usb.VendorUsbPoll(handle, &out), 0);
    EXPECT_EQ(out, 1234);
    std::array<std::uint8_t, 128> buffer{};
    buffer.fill(0xAA);
    std::int32_t count = 1234;
    EXPECT_LT(usb.VendorUsbRead(handle, buffer.data(), 128, &count), 0);
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_LT(usb.VendorUsbClose(handle), 0);
  }
}

// What one bulk IN transfer brought, handed out 128 bytes at a time.
TEST(VendorReplyBuffer, HandsOutOneTransferInReadsOfAtMost128) {
  VendorReplyBuffer buffer;
  int transfers = 0;
  auto reply300 = [&](std::uint8_t* data, std::int32_t size) {
    ++transfers;
    EXPECT_EQ(size, VendorReplyBuffer::kTransferSize);
    for (int i = 0; i < 300; ++i) data[i] = static_cast<std::uint8_t>(i);
    return 300;
  };
  EXPECT_EQ(buffer.Poll(reply300), 300);
  EXPECT_EQ(buffer.Poll(reply300), 300);  // still buffered: no second transfer
  EXPECT_EQ(transfers, 1);

  std::vector<std::uint8_t> got;
  std::array<std::uint8_t, 200> out{};
  std::int32_t count = 0;
  for (const std::int32_t expected : {128, 128, 44}) {
    ASSERT_GE(buffer.Take(out.data(), static_cast<std::int32_t>(out.size()), &count), 0);
    EXPECT_EQ(count, expected);
    got.insert(got.end(), out.begin(), out.begin() + count);
  }
  std::vector<std::uint8_t> sent(300);
  for (int i = 0; i < 300; ++i) sent[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(got, sent);
  EXPECT_LT(buffer.Take(out.data(), 128, &count), 0);  // drained
  EXPECT_EQ(buffer.Poll(reply300), 300);               // so the next poll transfers again
  EXPECT_EQ(transfers, 2);
}

TEST(VendorReplyBuffer, NothingReceivedAndBadArguments) {
  VendorReplyBuffer buffer;
  EXPECT_LT(buffer.Poll([](std::uint8_t*, std::int32_t) { return 0; }), 0);   // time-out
  EXPECT_LT(buffer.Poll([](std::uint8_t*, std::int32_t) { return -7; }), 0);  // transfer error
  // A transfer claiming more than it was given is held to the buffer.
  EXPECT_EQ(buffer.Poll([](std::uint8_t*, std::int32_t size) { return size + 50; }),
            VendorReplyBuffer::kTransferSize);

  std::array<std::uint8_t, 16> out{};
  std::int32_t count = -5;
  EXPECT_LT(buffer.Take(nullptr, 16, &count), 0);
  EXPECT_LT(buffer.Take(out.data(), 16, nullptr), 0);
  EXPECT_LT(buffer.Take(out.data(), 0, &count), 0);
  EXPECT_LT(buffer.Take(out.data(), -1, &count), 0);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(buffer.Take(out.data(), 16, &count), 16);  // a small capacity is respected
  EXPECT_EQ(count, 16);
}

}  // namespace
}  // namespace kolt2
