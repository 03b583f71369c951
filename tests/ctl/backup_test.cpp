// Backup and restore against the simulator: a backup holds everything status reads; restore
// shows what would change, writes only with --yes, with the window's commands, and reads back;
// a file it cannot trust writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {
namespace {

using Json = nlohmann::json;
using Commands = std::vector<std::string>;

Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BackupRestore : public CtlOnSimulator {
 protected:
  std::string File(const std::string& name) const { return root_.Path() + "/" + name; }

  static Json ReadJson(const std::string& path) {
    std::ifstream in(path);
    return Json::parse(in);
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
  }
};

class BackupRestoreOverEachTransport : public BackupRestore,
                                       public ::testing::WithParamInterface<Transport> {};

TEST_P(BackupRestoreOverEachTransport, BackupEditRestoreStatusRoundTrip) {
  const std::string connection = Attach(GetParam());
  const sim::MachineState original = DistinctState("Marten 24 QV");
  machine_.SetState(original);
  const std::string file = File("cutter.json");

  const Outcome backup = Run({"backup", connection, file});
  ASSERT_EQ(backup.status, 0) << backup;
  Json document = ReadJson(file);
  EXPECT_EQ(document.at("format"), "kolt2ctl backup");
  EXPECT_EQ(document.at("formatVersion"), 1);
  EXPECT_EQ(document.at("savedAt"), "2026-05-04T08:30:00Z");
  EXPECT_EQ(document.at("connection"), connection);
  EXPECT_EQ(document.at("status"), Json::parse(Run({"status", connection, "--json"}).out));
  TakeCommands();

  // The user edits the copy; the machine is changed meanwhile (a firmware update reset it).
  Json& status = document["status"];
  status["force"] = 90;
  status["quality"] = "fine";
  status["xScale"] = 10050;
  status["markYOffset"] = 0.5;
  WriteText(file, document.dump(2));
  status["quality"] = "Fine";  // as the cutter will report it
  // The machine takes a media weight, not a speed: writing "Heavy" sets its heavy-media speed.
  status["speed"] = sim::kHeavyMediaSpeed;
  sim::MachineState reset = original;
  reset.settings.unroll = 0;
  machine_.SetState(reset);

  const std::string expectedChanges =
      "quality: Draft -> Fine\n"
      "unroll: Disable -> Enable\n"
      "force: 150 g -> 90 g\n"
      "xScale: 10012.5 -> 10050\n"
      "markYOffset: -0.3 mm -> 0.5 mm\n";
  const Outcome dryRun = Run({"restore", connection, file});
  EXPECT_EQ(dryRun.status, 0) << dryRun;
  EXPECT_EQ(dryRun.out, expectedChanges);
  EXPECT_EQ(dryRun.err,
            "kolt2ctl: nothing was written; run again with --yes to write these changes\n");
  EXPECT_EQ(TakeCommands(), kSensorConnectQueries);
  EXPECT_EQ(machine_.State(), reset);

  const Outcome restore = Run({"restore", connection, file, "--yes"});
  ASSERT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out.rfind(expectedChanges + "read back:\n", 0), 0u) << restore;
  EXPECT_EQ(TakeCommands(26),
            Concat(Concat(kSensorConnectQueries,
                          {"\x1B.C1;16;3:", "\x1B.C1;17;0:", "\x1B.C1;18;0:", "\x1B.C1;19;0:",
                           "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;90:", "\x1B.C1;0;:",
                           "\x1B.C6;1;10050:", "\x1B.C6;0;9987:", "\x1B.C1;0;:", "\x1B.C6;2;:",
                           "PD;", "PU;", "\x1B.D6;40;20:", "\x1B.C1;0;:"}),
                   kSensorConnectQueries));

  const Outcome after = Run({"status", connection, "--json"});
  ASSERT_EQ(after.status, 0) << after;
  EXPECT_EQ(Json::parse(after.out), status);
  EXPECT_EQ(restore.out.substr(restore.out.find("read back:\n") + 11),
            Run({"status", connection}).out);

  // Restored again, nothing differs and nothing is written.
  TakeCommands();
  const Outcome again = Run({"restore", connection, file, "--yes"});
  EXPECT_EQ(again.status, 0) << again;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(TakeCommands(), kSensorConnectQueries);
}

INSTANTIATE_TEST_SUITE_P(Transports, BackupRestoreOverEachTransport,
                         ::testing::ValuesIn(kTransports), TransportTestName);

TEST_F(BackupRestore, BackupToStandardOutputRestoresFromStandardInput) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  const Outcome backup = Run({"backup", connection, "-"});
  ASSERT_EQ(backup.status, 0) << backup;
  Json document = Json::parse(backup.out);
  document["status"]["media"] = "Roll";

  const Outcome restore = Run({"restore", connection, "-", "--yes", "--json"}, document.dump());
  ASSERT_EQ(restore.status, 0) << restore;
  const Json report = Json::parse(restore.out);
  EXPECT_EQ(report.at("changes"), Json::parse(R"({"media": {"old": "Single", "new": "Roll"}})"));
  EXPECT_EQ(report.at("written"), true);
  EXPECT_EQ(report.at("readBack").at("media"), "Roll");
  EXPECT_FALSE(report.contains("model"));
  EXPECT_EQ(machine_.State().settings.media, 1);
}

TEST_F(BackupRestore, BackupOfAnotherModelIsNamedFirstAndCheckedAgainstThisModel) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  const std::string file = File("orca.json");
  ASSERT_EQ(Run({"backup", connection, file}).status, 0);
  Json document = ReadJson(file);
  machine_.SetState(DistinctState("Marten 24 QV"));
  TakeCommands();

  // 300 g is in the Orca's range, not in this one's.
  document["status"]["force"] = 300;
  WriteText(file, document.dump());
  const Outcome refused = Run({"restore", connection, file, "--yes"});
  EXPECT_EQ(refused.status, 2) << refused;
  EXPECT_EQ(refused.err.rfind("kolt2ctl: the backup's force: 300 g is outside 5 to 250 g", 0), 0u)
      << refused;
  EXPECT_TRUE(OnlyQueriesSince());

  document["status"]["force"] = 200;
  document["status"]["media"] = "Roll";
  WriteText(file, document.dump());
  const Outcome restore = Run({"restore", connection, file});
  EXPECT_EQ(restore.status, 0) << restore;
  EXPECT_EQ(restore.out,
            "model: the backup is of Orca 60, the cutter is Marten 24 QV\n"
            "force: 150 g -> 200 g\n");
  // The media list of a low-force model cannot be chosen, and an Orca has no mark sensor: both
  // stay as the cutter has them.
  EXPECT_NE(restore.err.find("kolt2ctl: the backup's media Roll is not restored"),
            std::string::npos)
      << restore;
  EXPECT_TRUE(OnlyQueriesSince());
}

TEST_F(BackupRestore, AFileThatCannotBeTrustedWritesNothing) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Marten 24 QV"));
  const std::string file = File("cutter.json");
  ASSERT_EQ(Run({"backup", connection, file}).status, 0);
  const Json good = ReadJson(file);
  TakeCommands();

  struct Row {
    std::string name;
    std::function<std::string()> text;  // the file's text
    std::string message;                // after "kolt2ctl: <file>: "
  };
  const auto edited = [&good](const std::function<void(Json&)>& edit) {
    return [&good, edit] {
      Json document = good;
      edit(document);
      return document.dump();
    };
  };
  const auto status = [&edited](const char* key, Json value) {
    return edited([key, value](Json& d) { d["status"][key] = value; });
  };
  const Row rows[] = {
      {"empty", [] { return std::string(); }, "not a backup: it is not valid JSON"},
      {"truncated", [&] { return good.dump().substr(0, 100); }, "not a backup: it is not valid"},
      {"an array", [] { return std::string("[1, 2]"); }, "not a backup: it lacks \"format\""},
      {"newer format", edited([](Json& d) { d["formatVersion"] = 2; }),
       "the backup has format version 2; this kolt2ctl reads version 1"},
      {"no status", edited([](Json& d) { d.erase("status"); }), "not a backup: it holds no"},
      {"force missing", edited([](Json& d) { d["status"].erase("force"); }),
       "the backup's force is missing"},
      {"force as text", status("force", "120"), "the backup's force must be a number"},
      {"force with a fraction", status("force", 120.5), "the backup's force must be a whole"},
      {"force too high", status("force", 401),
       "the backup's force must be a whole number of "
       "grams from 5 to 400"},
      {"offset off the list", status("offset", 0.2), "the backup's offset must be a blade offset"},
      {"quality unknown", status("quality", "Medium"),
       "the backup's quality must be \"Fine\" or \"Draft\", not \"Medium\""},
      {"quality null", status("quality", nullptr), "the backup's quality must be \"Fine\""},
      {"scale of 0", status("xScale", 0), "the backup's xScale must lie from 1 to 2147483647"},
      {"negative scale", status("yScale", -10000), "the backup's yScale must lie from 1"},
      {"scale below 1", status("xScale", 0.5), "the backup's xScale must lie from 1"},
      {"scale too large", status("xScale", 3e9), "the backup's xScale must lie from 1"},
      {"number beyond a double",
       [&] {
         std::string text = good.dump();
         const std::string key = "\"xScale\":";
         const auto at = text.find(key) + key.size();
         return text.replace(at, text.find(',', at) - at, "1e999");
       },
       "not a backup: it holds a number out of range"},
      {"one mark offset", status("markXOffset", nullptr),
       "the backup holds only one of markXOffset and markYOffset"},
      {"mark offset too large", status("markXOffset", 1e9),
       "the backup's markXOffset lies outside"},
      // In range for a file, not for this model: found only after the cutter was read.
      {"force beyond the model", status("force", 300),
       "the backup's force: 300 g is outside 5 to 250 g"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = File("edited.json");
    WriteText(path, row.text());
    const Outcome outcome = Run({"restore", connection, path, "--yes"});
    EXPECT_EQ(outcome.status, 2) << outcome;
    const std::string prefix =
        row.name == "force beyond the model" ? "kolt2ctl: " : "kolt2ctl: " + path + ": ";
    EXPECT_EQ(outcome.err.rfind(prefix + row.message, 0), 0u) << outcome;
    EXPECT_NE(outcome.err.find("kolt2ctl: nothing was written\n"), std::string::npos);
    EXPECT_TRUE(OnlyQueriesSince());
    EXPECT_EQ(machine_.State(), DistinctState("Marten 24 QV"));
  }

  // Files that cannot be read at all.
  for (const std::string& path : {File("missing.json"), root_.Path()}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Run({"restore", connection, path, "--yes"});
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: ", 0), 0u) << outcome;
    EXPECT_TRUE(OnlyQueriesSince());
  }
}

TEST_F(BackupRestore, BackupToAPlaceThatCannotBeWrittenIsRefusedBeforeConnecting) {
  const std::string connection = Attach(Transport::Serial);
  for (const std::string& path : {File("no-such-dir/cutter.json"), root_.Path()}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Run({"backup", connection, path});
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(TakeCommands(), Commands());
  }
}

}  // namespace
}  // namespace kolt2::test
