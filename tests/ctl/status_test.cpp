// kolt2ctl's reading commands against the simulator: status on each model kind over each
// transport, a silent machine, and texts from the machine that must not reach the terminal as
// they came. The list and the devices that do not open are the system's own:
// os/devices_<os>_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "exchange/exchange.h"
#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {
namespace {

using namespace std::chrono_literals;

// When the machine last heard a command. A silence is timed from the query the machine left
// unanswered, where the program's reply time-out starts too: from the program's start it would
// also hold the start-up and the answered queries, which a loaded test machine makes slow.
class LastHeard {
 public:
  explicit LastHeard(sim::Machine& machine) : machine_(machine) {
    machine_.SetCommandObserver(
        [this](const std::string&) { at_.store(std::chrono::steady_clock::now()); });
  }
  ~LastHeard() { machine_.SetCommandObserver(nullptr); }
  LastHeard(const LastHeard&) = delete;
  LastHeard& operator=(const LastHeard&) = delete;

  std::chrono::steady_clock::duration Since() const {
    return std::chrono::steady_clock::now() - at_.load();
  }

 private:
  sim::Machine& machine_;
  std::atomic<std::chrono::steady_clock::time_point> at_{};
};

// The program ends within a second of its reply time-out: one time-out, then the message.
constexpr auto kSilenceBound = ExchangeTiming{}.replyTimeout + 1s;

std::string StatusText(const std::string& model, bool sensor) {
  std::string text =
      "paperLength: 308.625 mm\n"
      "paperWidth: 1697.25 mm\n"
      "speed: 20 (Heavy)\n"
      "force: 150 g\n"
      "offset: 0.275 mm\n"
      "quality: Draft\n"
      "smooth: Disable\n"
      "unroll: Enable\n"
      "media: Single\n"
      "xScale: 10012.5\n"
      "yScale: 9987\n";
  if (sensor) text += "markXOffset: 1 mm\nmarkYOffset: -0.3 mm\n";
  return text + "company: KOLTC\nmodel: " + model +
         "\nversion: V3.01\ndate: 2023/11/02\ntime: 08:15:42\n";
}

class StatusOverEachTransport : public CtlOnSimulator,
                                public ::testing::WithParamInterface<Transport> {};

TEST_P(StatusOverEachTransport, ShowsEveryValueAfterTheWindowsQueriesForEachModelKind) {
  const std::string connection = Attach(GetParam());
  struct Row {
    std::string model;
    bool sensor;
  };
  for (const Row& row : {Row{"Marten 24 QV", true}, Row{"Marten 24", false},
                         Row{"Tovel 30 QV", true}, Row{"Orca 60", false}}) {
    SCOPED_TRACE(row.model);
    machine_.SetState(DistinctState(row.model));
    const Outcome outcome = Run({"status", connection});
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.out, StatusText(row.model, row.sensor));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(TakeCommands(), row.sensor ? kSensorConnectQueries : kConnectQueries);
  }
}

TEST_P(StatusOverEachTransport, JsonHoldsTheSameValuesUnderCamelCaseKeys) {
  const std::string connection = Attach(GetParam());
  machine_.SetState(DistinctState("Marten 24 QV"));
  const Outcome outcome = Run({"status", connection, "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome;
  EXPECT_TRUE(SameJson(outcome.out, R"({
      "paperLength": 308.625, "paperWidth": 1697.25, "speed": 20, "force": 150, "offset": 0.275,
      "quality": "Draft", "smooth": "Disable", "unroll": "Enable", "media": "Single",
      "xScale": 10012.5, "yScale": 9987, "markXOffset": 1, "markYOffset": -0.3,
      "company": "KOLTC", "model": "Marten 24 QV", "version": "V3.01", "date": "2023/11/02",
      "time": "08:15:42"})"));
  // In the order the window shows them.
  EXPECT_LT(outcome.out.find("\"paperLength\""), outcome.out.find("\"speed\""));
  EXPECT_LT(outcome.out.find("\"markYOffset\""), outcome.out.find("\"company\""));

  // No sensor: the offsets are not asked for, and null; a value that matches no list item too.
  sim::MachineState state = DistinctState("Orca 60");
  state.settings.quality = 4;
  machine_.SetState(state);
  TakeCommands();
  const std::string other = Run({"status", connection, "--json"}).out;
  EXPECT_EQ(JsonAt(other, "/markXOffset"), "null");
  EXPECT_EQ(JsonAt(other, "/markYOffset"), "null");
  EXPECT_EQ(JsonAt(other, "/quality"), "null");
  EXPECT_EQ(TakeCommands(), kConnectQueries);
}

// The exchange's own time-out: a machine that never answers ends the command within 3 s of the
// query it left unanswered.
TEST_P(StatusOverEachTransport, SilentMachineEndsWithinThreeSecondsWithTheWindowsMessage) {
  const std::string connection = Attach(GetParam());
  SetFault(sim::Fault::Silent);
  const LastHeard last(machine_);
  const Outcome outcome = Run({"status", connection});
  EXPECT_LT(last.Since(), kSilenceBound);
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kolt2ctl: " + std::string(NoReplyError().what()) + "\n");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>({"OH;"}));
}

// The last reply of a read is waited for as well: a machine that stops answering there is
// reported, not taken for one that answered.
TEST_F(CtlOnSimulator, MachineThatFallsSilentAtTheLastQueryEndsWithinThreeSeconds) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Marten 24 QV"));
  for (const int answered : {3, 4}) {  // silent from the identity query, from the mark offsets'
    SCOPED_TRACE(answered);
    SetFault(sim::Fault::Silent, sim::ReplyShaper::kEveryReply, answered);
    const LastHeard last(machine_);
    const Outcome outcome = Run({"status", connection});
    EXPECT_LT(last.Since(), kSilenceBound);
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "kolt2ctl: " + std::string(NoReplyError().what()) + "\n");
    const std::vector<std::string> heard(kSensorConnectQueries.begin(),
                                         kSensorConnectQueries.begin() + answered + 1);
    EXPECT_EQ(TakeCommands(), heard);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, StatusOverEachTransport, ::testing::ValuesIn(kTransports),
                         TransportTestName);

TEST_F(CtlOnSimulator, MachineTextsReachTheTerminalEscaped) {
  const std::string connection = Attach(Transport::Serial);
  sim::MachineState state = DistinctState(
      "\x1B[2J\x1B]0;owned\x07Orca \xC2\x9B"
      "60");
  state.identity.version = "V3\xFF";
  machine_.SetState(state);

  const Outcome plain = Run({"status", connection});
  ASSERT_EQ(plain.status, 0) << plain;
  EXPECT_NE(plain.out.find("model: \\x1B[2J\\x1B]0;owned\\x07Orca \\x9B60\n"), std::string::npos)
      << plain;
  EXPECT_NE(plain.out.find("version: V3\xEF\xBF\xBD\n"), std::string::npos) << plain;

  // JSON escapes the control characters itself; a byte that is not UTF-8 is replaced, so the
  // document stays readable.
  const Outcome json = Run({"status", connection, "--json"});
  ASSERT_EQ(json.status, 0) << json;
  EXPECT_EQ(JsonString(json.out, "/model"),
            "\x1B[2J\x1B]0;owned\x07Orca \xC2\x9B"
            "60");
  EXPECT_EQ(JsonString(json.out, "/version"), "V3\xEF\xBF\xBD");
  EXPECT_EQ(json.out.find('\x1B'), std::string::npos);
}

TEST_F(CtlOnSimulator, AReplyThatDoesNotParseIsAMachineFailure) {
  const std::string connection = Attach(Transport::Serial);
  SetFault(sim::Fault::Garbage, 1, 1);  // the settings reply
  const Outcome outcome = Run({"status", connection});
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kolt2ctl: '' is not a valid floating point value\n");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>({"OH;", "\x1B.R1:"}));
}

}  // namespace
}  // namespace kolt2::test
