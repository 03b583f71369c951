// kolt2ctl in process, against the cutter simulator: over a pty used as a serial port, over the
// same pty standing in for a USB printer node of a fake device tree, or over the in-process
// vendor USB devices. A command line goes in; its exit status, standard output and standard
// error come out, and the simulator's log shows what reached the machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "connections/os/sysfs_devices.h"
#include "ctl/kolt2ctl.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "sim/vendor_usb_sim.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/support/run_program.h"

namespace kolt2::test {

enum class Transport { Serial, DirectUsb, VendorUsb };
std::string TransportName(Transport transport);
inline void PrintTo(Transport transport, std::ostream* out) {
  *out << TransportName(transport);
}
std::string TransportTestName(const ::testing::TestParamInfo<Transport>& info);
inline constexpr Transport kTransports[] = {Transport::Serial, Transport::DirectUsb,
                                            Transport::VendorUsb};

// A device tree over a fake root that refuses chosen device paths as the system does for a user
// without access (EACCES).
class RefusingTree final : public os::SysfsDevices {
 public:
  explicit RefusingTree(const FakeRoot& root) : SysfsDevices(root.Path()) {}
  std::set<std::string> refused;
  Opened Open(const std::string& devicePath, std::string_view suffix = {}) const override;
};

// JSON documents as text, looked at and edited by JSON pointer ("/status/force"). The JSON library
// stays in the fixture's own file, which keeps it out of the tests' compilation. Every function
// fails the test (and returns something empty) on text that is not JSON.
// Equal as JSON values: key order and number spelling ("40" and "40.0") do not count.
::testing::AssertionResult SameJson(const std::string& a, const std::string& b);
// The value at pointer, written compactly ("120", "\"Draft\"", "null"); "(missing)" when there is
// none.
std::string JsonAt(const std::string& document, const std::string& pointer);
// The string at pointer, as it is (escapes resolved).
std::string JsonString(const std::string& document, const std::string& pointer);
// The document with the value at pointer set to value (JSON text), or removed.
std::string JsonWith(const std::string& document, const std::string& pointer,
                     const std::string& value);
std::string JsonWithout(const std::string& document, const std::string& pointer);

// A machine state with a value in every field that shows differently from the simulator's
// defaults: 308.625 x 1697.25 mm, speed 20, 150 g, 0.275 mm, draft, smoothing off, unroll on,
// single sheets, scale 10012.5 and 9987, mark offsets 1 and -0.3 mm.
sim::MachineState DistinctState(const std::string& model);

// The five queries of a Connect, the mark offsets' last.
extern const std::vector<std::string> kConnectQueries;
extern const std::vector<std::string> kSensorConnectQueries;

class CtlOnSimulator : public ::testing::Test {
 protected:
  CtlOnSimulator();
  ~CtlOnSimulator() override;

  // Puts machine_ behind a connection of this transport; returns its CONNECTION.
  std::string Attach(Transport transport);

  // The pty that serves machine_, opened on first use. A test that does not use it has none:
  // once a pty number is ours, any process that still holds a path with that number (one whose
  // own pty it was) can write into it, and an unused pty would let such a stranger's bytes
  // reach the machine and be counted as the tool's.
  sim::PtyServer& Server();
  // Gives the replies of machine_ this fault over the attached transport.
  void SetFault(sim::Fault fault);

  // Runs a command line (without the program name).
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "");

  // The machine's commands since the last call (or since the start), once at least atLeast have
  // arrived (the simulator takes the bytes off the pty on its own time).
  std::vector<std::string> TakeCommands(std::size_t atLeast = 0);
  // True when no command but the Connect queries reached the machine since the last call.
  bool OnlyQueriesSince();

  sim::Machine machine_;
  FakeRoot root_;
  RefusingTree tree_{root_};
  sim::VendorUsbSim vendor_;
  ctl::Environment env_;

 private:
  std::optional<sim::PtyServer> server_;
  std::optional<Transport> attached_;
};

}  // namespace kolt2::test
