// The vendor USB transport's write against libraries that differ in what a write returns: only a
// negative result is a failed write, anything else means the bytes were taken whole.
#include "connections/vendor_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/machine.h"
#include "sim/vendor_usb_sim.h"
#include "tests/connections/fake_vendor_usb.h"

namespace kolt2 {
namespace {

TEST(VendorTransport, ANegativeWriteResultFailsAndAnyOtherIsTheWholeCommand) {
  const std::string command = "\x1B.C1;16;5:";
  const std::size_t size = command.size();
  struct Row {
    const char* what;
    std::optional<std::int32_t> result;  // nullopt: the library's own, the byte count
    WriteResult expected;
  };
  const Row rows[] = {
      {"the byte count", std::nullopt, {WriteStatus::Written, size, WriteError::None}},
      {"0", 0, {WriteStatus::Written, size, WriteError::None}},
      {"1", 1, {WriteStatus::Written, size, WriteError::None}},
      {"-1", -1, {WriteStatus::Failed, 0, WriteError::Other}},
      {"-5", -5, {WriteStatus::Failed, 0, WriteError::Other}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::Machine machine;
    sim::VendorUsbSim devices;
    devices.PlugIn(0, machine);
    test::WriteResultVendorUsb scripted(devices, row.result.value_or(0));
    VendorUsb& library = row.result ? static_cast<VendorUsb&>(scripted) : devices;
    VendorTransport transport(library, library.VendorUsbOpen(0), "ORV USB0");

    const WriteResult result =
        transport.Write({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()});
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(machine.CommandLog(), row.expected.status == WriteStatus::Written
                                        ? std::vector<std::string>{command}
                                        : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kolt2
