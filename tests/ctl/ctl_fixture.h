// kolt2ctl in process, against the cutter simulator: over a serial port, over a USB printer-class
// device (each as the system allows: os/sim_transports.h), or over the in-process vendor USB
// devices. A command line goes in; its exit status, standard output and standard error come out,
// and the simulator's log shows what reached the machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/kolt2ctl.h"
#include "sim/machine.h"
#include "sim/vendor_usb_sim.h"
#include "tests/ctl/os/sim_transports.h"
#include "tests/support/distinct_state.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace kolt2::test {

enum class Transport { Serial, DirectUsb, VendorUsb };
std::string TransportName(Transport transport);
inline void PrintTo(Transport transport, std::ostream* out) {
  *out << TransportName(transport);
}
std::string TransportTestName(const ::testing::TestParamInfo<Transport>& info);
inline constexpr Transport kTransports[] = {Transport::Serial, Transport::DirectUsb,
                                            Transport::VendorUsb};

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

// DistinctState (tests/support/distinct_state.h) shows as 308.625 x 1697.25 mm, speed 20, 150 g,
// 0.275 mm, draft, smoothing off, unroll on, single sheets, scale 10012.5 and 9987, mark offsets 1
// and -0.3 mm.

// The five queries of a Connect, the mark offsets' last.
extern const std::vector<std::string> kConnectQueries;
extern const std::vector<std::string> kSensorConnectQueries;

class CtlOnSimulator : public ::testing::Test {
 protected:
  CtlOnSimulator();
  ~CtlOnSimulator() override;

  // Puts machine_ behind a connection of this transport; returns its CONNECTION.
  std::string Attach(Transport transport);

  // Gives the replies of machine_ this fault over the attached transport (see
  // sim::ReplyShaper::SetFault).
  void SetFault(sim::Fault fault, int replies = sim::ReplyShaper::kEveryReply, int after = 0);
  // Takes the serial line down, as a pulled cable; from any thread.
  void HangUpSerial() { transports_.HangUpSerial(); }

  // A path for a file of the test's own, in UTF-8, as kolt2ctl takes it.
  std::string File(const std::string& name) const;
  // A UTF-8 path as the standard library takes it.
  static std::filesystem::path PathOf(const std::string& utf8);

  // Runs a command line (without the program name).
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "");

  // The machine's commands since the last call (or since the start), once at least atLeast have
  // arrived (the simulator takes the bytes off the pty on its own time).
  std::vector<std::string> TakeCommands(std::size_t atLeast = 0);
  // True when no command but the Connect queries reached the machine since the last call.
  bool OnlyQueriesSince();

  sim::Machine machine_;
  SimTransports transports_{machine_};
  sim::VendorUsbSim vendor_;
  TempDir files_;
  ctl::Environment env_;

 private:
  std::optional<Transport> attached_;
};

}  // namespace kolt2::test
