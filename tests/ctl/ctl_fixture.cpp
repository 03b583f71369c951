/*
 * Runs kolt2ctl inside the test process against a simulated cutter and compares the JSON it
 * writes. The constructor points env_ at the simulated devices, and Attach then puts machine_
 * behind one transport and returns the connection text that a test passes to Run. Whatever reaches
 * the machine collects in its log until TakeCommands empties it, so each check covers only the
 * commands since the previous one. SetFault depends on the transport that Attach remembered and
 * has to come after it.
 */
#include "tests/ctl/ctl_fixture.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "sim/machine.h"

namespace kolt2::test {

using namespace std::chrono_literals;

const std::vector<std::string> kConnectQueries = {"OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:"};
// The same four queries with ESC .R5: added at the end. OnlyQueriesSince checks against this
// longer list, so it accepts either form of connecting.
const std::vector<std::string> kSensorConnectQueries = {
    "OH;", "\x1B.R1:", "\x1B.R3:", "\x1B.R4:", "\x1B.R5:"};

std::string TransportName(Transport transport) {
  switch (transport) {
    case Transport::Serial:
      return "Serial";
    case Transport::DirectUsb:
      return "DirectUsb";
    case Transport::VendorUsb:
      return "VendorUsb";
  }
  // Reached only by a value outside the enumerators, since every one of them returns above.
  return "?";
}

std::string TransportTestName(const ::testing::TestParamInfo<Transport>& info) {
  return TransportName(info.param);
}

namespace {

using Json = nlohmann::json;

// Broken text marks the test as failed but doesn't stop it: the caller goes on with a JSON null.
// Two broken texts therefore compare equal in SameJson, yet the test still fails.
Json Parse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    ADD_FAILURE() << "not JSON (" << error.what() << "): " << text;
    return Json();
  }
}

}  // namespace

::testing::AssertionResult SameJson(const std::string& a, const std::string& b) {
  if (Parse(a) == Parse(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Parse(a).dump() << "\n  differs from\n"
                                       << Parse(b).dump();
}

std::string JsonAt(const std::string& document, const std::string& pointer) {
  const Json j = Parse(document);
  const Json::json_pointer at(pointer);
  // A value that is present but null gives "null", which keeps it distinct from "(missing)".
  return j.contains(at) ? j.at(at).dump() : "(missing)";
}

std::string JsonString(const std::string& document, const std::string& pointer) {
  const Json j = Parse(document);
  const Json::json_pointer at(pointer);
  if (!j.contains(at) || !j.at(at).is_string()) {
    ADD_FAILURE() << "no string at " << pointer << " in " << document;
    return {};
  }
  return j.at(at).get<std::string>();
}

std::string JsonWith(const std::string& document, const std::string& pointer,
                     const std::string& value) {
  Json j = Parse(document);
  // The non-const operator[] creates a key that is not there yet, so this adds as well as
  // replaces. The value is JSON text, so a string needs its own quotes.
  j[Json::json_pointer(pointer)] = Parse(value);
  return j.dump(2);
}

std::string JsonWithout(const std::string& document, const std::string& pointer) {
  Json j = Parse(document);
  const Json::json_pointer at(pointer);
  // For "/status/force" this looks up "/status" and erases "force" from it. The parent must exist
  // and be an object, or the library throws; a key that is already absent is simply not erased.
  j.at(at.parent_pointer()).erase(at.back());
  return j.dump(2);
}

// env_ holds pointers into transports_ and vendor_, members of the same fixture, so it stays
// usable for as long as the test object lives.
CtlOnSimulator::CtlOnSimulator() {
  env_.session.devices = &transports_.Devices();
  env_.session.vendor = &vendor_;
  // The reply time-out stays the program's own (2 s): with a shorter one, a simulator on a busy
  // test machine passes for silent, as the Windows build's serial line takes every byte through
  // wine, a pty and a relay.
  env_.now = [] { return std::chrono::system_clock::time_point(1777883400s); };
}

CtlOnSimulator::~CtlOnSimulator() = default;

std::filesystem::path CtlOnSimulator::PathOf(const std::string& utf8) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
  // read in the system's narrow encoding on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string CtlOnSimulator::File(const std::string& name) const {
  const std::u8string path = (files_.Path() / name).u8string();
  return std::string(path.begin(), path.end());
}

std::string CtlOnSimulator::Attach(Transport transport) {
  attached_ = transport;
  switch (transport) {
    case Transport::Serial:
      return transports_.SerialConnection();
    case Transport::DirectUsb:
      return transports_.DirectUsbConnection();
    case Transport::VendorUsb:
      // The device sits at index 0, the same index SetFault uses for this transport.
      vendor_.PlugIn(0, machine_);
      return "ORV USB";
  }
  return {};
}

// A failed ASSERT here returns from this function only, so the calling test is marked failed but
// carries on.
void CtlOnSimulator::SetFault(sim::Fault fault, int replies, int after) {
  ASSERT_TRUE(attached_) << "a fault needs a transport: Attach first";
  if (*attached_ == Transport::VendorUsb) {
    ASSERT_EQ(after, 0) << "the vendor devices take no count of whole replies first";
    vendor_.SetFault(0, fault, replies);
  } else {
    transports_.SetFault(*attached_ == Transport::DirectUsb, fault, replies, after);
  }
}

Outcome CtlOnSimulator::Run(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome outcome;
  outcome.status = ctl::Run(args, in, out, err, env_);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

std::vector<std::string> CtlOnSimulator::TakeCommands(std::size_t atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  // Waits up to 3 s and then goes on without failing; a log that is too short shows up in the
  // caller's comparison. With atLeast 0 the loop never runs.
  while (machine_.CommandLog().size() < atLeast && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // Writes have left kolt2ctl when it returns, but the simulator may not have read them yet.
  std::this_thread::sleep_for(30ms);
  std::vector<std::string> log = machine_.CommandLog();
  machine_.ClearHistory();
  return log;
}

// Empties the log as it checks, and is also true when no command arrived at all.
bool CtlOnSimulator::OnlyQueriesSince() {
  const std::vector<std::string> log = TakeCommands();
  return std::all_of(log.begin(), log.end(), [](const std::string& command) {
    return std::find(kSensorConnectQueries.begin(), kSensorConnectQueries.end(), command) !=
           kSensorConnectQueries.end();
  });
}

}  // namespace kolt2::test
