// kolt2ctl --trace: the wire trace on standard error holds exactly what the cutter received and
// replied, over each transport, for a command that only reads and for ones that write.
#include <gtest/gtest.h>

#include "tests/ctl/ctl_fixture.h"
#include "tests/support/wire_lines.h"

namespace kolt2::test {
namespace {

class TraceOverEachTransport : public CtlOnSimulator,
                               public ::testing::WithParamInterface<Transport> {};

TEST_P(TraceOverEachTransport, HoldsExactlyWhatTheMachineReceivedAndReplied) {
  const std::string connection = Attach(GetParam());
  // The name the trace gives the connection: the vendor entry with its index.
  const std::string name = GetParam() == Transport::VendorUsb ? "ORV USB0" : connection;
  machine_.SetState(DistinctState("Marten 24 QV"));
  const std::vector<std::string> commands[] = {
      {"status", connection, "--trace"},
      // The writes come after the reads; mark-offset reads the cutter again afterwards.
      {"set", connection, "force=120", "--trace"},
      {"mark-offset", connection, "--trace", "--adjust", "0.05,-0.025"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.front());
    TakeCommands();
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_NE(outcome.out, "");
    const WireLines trace = ReadWireLines(outcome.err);
    EXPECT_EQ(trace.malformed, std::vector<std::string>());
    EXPECT_EQ(trace.others, std::vector<std::string>());
    // Every reply is in before kolt2ctl returns; the simulator may still be reading the writes.
    EXPECT_EQ(trace.Received(), Escaped(machine_.ReplyLog()));
    EXPECT_EQ(trace.Written(), Escaped(TakeCommands(trace.Written().size())));
    for (std::size_t i = 0; i < trace.lines.size(); ++i) {
      EXPECT_EQ(trace.lines[i].transport, name);
      EXPECT_EQ(trace.lines[i].result, "") << i;
      if (i > 0) {
        EXPECT_LE(trace.lines[i - 1].microseconds, trace.lines[i].microseconds) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ctl, TraceOverEachTransport, ::testing::ValuesIn(kTransports),
                         TransportTestName);

// Without --trace nothing but the command's own messages reaches standard error; the trace of a
// machine that stops answering ends with the query it did not answer, before the message.
TEST_F(CtlOnSimulator, TraceOnlyWhenAskedAndUpToASilence) {
  const std::string connection = Attach(Transport::Serial);
  const Outcome plain = Run({"status", connection});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.err, "");

  machine_.SetState(DistinctState("Orca 60"));
  SetFault(sim::Fault::Silent);
  TakeCommands();
  const Outcome silent = Run({"status", connection, "--trace"});
  EXPECT_EQ(silent.status, 1) << silent;
  const WireLines trace = ReadWireLines(silent.err);
  EXPECT_EQ(trace.Written(), Escaped({"OH;"}));
  EXPECT_EQ(trace.Received(), std::vector<std::string>());
  EXPECT_EQ(trace.others,
            std::vector<std::string>({"kolt2ctl: " + std::string(NoReplyError().what())}));
}

}  // namespace
}  // namespace kolt2::test
