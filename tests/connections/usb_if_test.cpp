/*
 * Runs CUsbIF over an in-memory list of printers, so that a test decides what the system reports
 * and sees which paths it was asked to open. A test fills the list, calls FindDevices to copy it
 * into the fixed-size table, then reads entries by index or opens one. The table outlives a search
 * and its old entries are not wiped, so the count, not an entry's content, tells which indexes are
 * current.
 */
#include "connections/usb_if.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/connections/memory_devices.h"

namespace kolt2 {
namespace {

using test::FakeDeviceNode;
using test::MemoryDevices;

class UsbIfTest : public ::testing::Test {
 protected:
  // A printer added without a node is listed by a search, but opening it gives an invalid handle.
  void Add(const std::string& path, const char* vendorId, const char* productId,
           std::optional<std::uint8_t> port, FakeDeviceNode* node = nullptr) {
    devices.printers->push_back({{path, vendorId, productId, port}, node});
  }

  // Must stay declared before usb, which is constructed from it.
  MemoryDevices devices;
  CUsbIF usb{devices};
};

TEST_F(UsbIfTest, ListsEveryPrinterButFillsIdsOnlyForTheMaker) {
  Add("/dev/usb/lp0", "04b8", "0005", 2);
  Add("/dev/usb/lp1", "7c2a", "00a1", 3);

  EXPECT_EQ(usb.FindDevices(), 2);
  EXPECT_EQ(usb.DeviceCount, 2);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp0");
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");
  // The system did tell "0005" and 2 for lp0, but its vendor id is not 7c2a, so both fields keep
  // their initial values.
  EXPECT_STREQ(usb.ProductId[0].data(), "");
  EXPECT_EQ(usb.PortNumber[0], 0);
  EXPECT_STREQ(usb.ProductId[1].data(), "00a1");
  EXPECT_EQ(usb.PortNumber[1], 3);
}

TEST_F(UsbIfTest, WhatTheSystemDoesNotTellKeepsTheEntryAsItWas) {
  struct Case {
    const char* vendorId;
    const char* productId;
    std::optional<std::uint8_t> port;
    const char* stored;  // "-" where the entry keeps what it held
    int storedPort;      // -1 where the entry keeps what it held
  };
  const Case cases[] = {
      {"7c2a", "00ab", 2, "00ab", 2},
      {"7c2a", "", {}, "-", -1},     // neither told
      {"7C2A", "0001", 5, "-", -1},  // the vendor test is exact case
      {"", "0001", 5, "-", -1},      // no vendor id at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendorId) + " " + c.productId);
    MemoryDevices d;
    d.printers->push_back({{"/dev/usb/lp0", c.vendorId, c.productId, c.port}, nullptr});
    CUsbIF u(d);
    // Values no search here would store, so that a kept field can be told from a cleared one: the
    // "7C2A" row is counted as a device and still leaves "old" and 99.
    u.ProductId[0] = {'o', 'l', 'd'};
    u.PortNumber[0] = 99;
    ASSERT_EQ(u.FindDevices(), 1);
    EXPECT_STREQ(u.ProductId[0].data(), std::string(c.stored) == "-" ? "old" : c.stored);
    EXPECT_EQ(u.PortNumber[0], c.storedPort < 0 ? 99 : c.storedPort);
  }
}

TEST_F(UsbIfTest, UnplugLowersTheCountAndLeavesTheOldEntryBehind) {
  Add("/dev/usb/lp0", "7c2a", "0001", 1);
  Add("/dev/usb/lp1", "7c2a", "0002", 2);
  ASSERT_EQ(usb.FindDevices(), 2);

  devices.printers->erase(devices.printers->begin());
  EXPECT_EQ(usb.FindDevices(), 1);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp1");
  EXPECT_STREQ(usb.ProductId[0].data(), "0002");
  // Both indexes now name lp1: it moved down to 0, and the entry at 1 was not cleared.
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");  // beyond the count: as it was

  devices.printers.reset();  // no printer class to look at at all
  EXPECT_EQ(usb.FindDevices(), 0);
  EXPECT_EQ(usb.Path(0), "/dev/usb/lp1");
}

TEST_F(UsbIfTest, StopsAtTheThirtySecondInterfaceAndKeepsLongPathsTerminated) {
  for (int n = 0; n < 40; ++n) Add("/dev/usb/lp" + std::to_string(n), "7c2a", "0001", 1);
  EXPECT_EQ(usb.FindDevices(), CUsbIF::kTableSize);
  EXPECT_EQ(usb.Path(31), "/dev/usb/lp31");

  MemoryDevices d;
  d.printers->push_back({{std::string(300, 'p'), "7c2a", "0123456789abcdef01234567", 1}, nullptr});
  CUsbIF u(d);
  ASSERT_EQ(u.FindDevices(), 1);
  // A text that is too long is cut to one less than its array, which leaves room for the
  // terminator.
  EXPECT_EQ(u.Path(0), std::string(CUsbIF::kPathSize - 1, 'p'));
  EXPECT_EQ(std::string(u.ProductId[0].data()).size(), CUsbIF::kProductIdSize - 1);
}

TEST_F(UsbIfTest, OpenDeviceOpensTheStoredPathWithTheSuffixAndNothingOutsideTheTable) {
  FakeDeviceNode node;
  Add("/dev/usb/lp0", "7c2a", "0001", 1, &node);
  Add("/dev/usb/lp1", "7c2a", "0002", 2);
  ASSERT_EQ(usb.FindDevices(), 2);

  const auto opened = usb.OpenDevice(0);
  ASSERT_TRUE(opened.handle.valid());
  EXPECT_TRUE(node.Holds(opened.handle));
  EXPECT_FALSE(usb.OpenDevice(1, "extra").handle.valid());
  // The suffix goes into the request only, and a failed open is logged too.
  EXPECT_EQ(devices.Opens(), (std::vector<std::string>{"/dev/usb/lp0", "/dev/usb/lp1 + extra"}));
  EXPECT_EQ(usb.Path(1), "/dev/usb/lp1");

  // With two devices found, 2 is the first index past the count and 32 the first past the table.
  for (const std::int32_t index : {-1, 2, 31, 32, 1000}) {
    const auto outside = usb.OpenDevice(index);
    EXPECT_FALSE(outside.handle.valid()) << index;
    EXPECT_EQ(outside.error, DeviceError::NotFound) << index;
  }
  EXPECT_EQ(devices.Opens().size(), 2u);  // nothing was asked of the system for those
}

}  // namespace
}  // namespace kolt2
