// Backup and restore against the simulator: a backup holds everything status reads; restore
// shows what would change, writes only with --yes, with the window's commands, and reads back;
// a file it cannot trust writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {
namespace {

using Commands = std::vector<std::string>;

Commands Concat(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BackupRestore : public CtlOnSimulator {
 protected:
  // PathOf is applied in here, so callers pass the same string that they put on the command line.
  // Binary mode, here and in WriteText, keeps the bytes as the program wrote or will read them.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(PathOf(path), std::ios::trunc | std::ios::binary) << text;
  }
};

// Only the round trip runs once for each transport; the tests on the plain BackupRestore fixture
// attach the serial one.
class BackupRestoreOverEachTransport : public BackupRestore,
                                       public ::testing::WithParamInterface<Transport> {};

TEST_P(BackupRestoreOverEachTransport, BackupEditRestoreStatusRoundTrip) {
  const std::string connection = Attach(GetParam());
  const sim::MachineState original = DistinctState("Marten 24 QV");
  machine_.SetState(original);
  const std::string file = File("cutter.json");

  const Outcome backup = Run({"backup", connection, file});
  ASSERT_EQ(backup.status, 0) << backup;
  std::string document = ReadText(file);
  EXPECT_EQ(JsonString(document, "/format"), "kolt2ctl backup");
  EXPECT_EQ(JsonAt(document, "/formatVersion"), "1");
  EXPECT_EQ(JsonString(document, "/savedAt"), "2026-05-04T08:30:00Z");
  EXPECT_EQ(JsonString(document, "/connection"), connection);
  // The backup's status object must equal what status --json prints for the same machine, so a
  // setting added to one has to appear in the other.
  EXPECT_TRUE(SameJson(JsonAt(document, "/status"), Run({"status", connection, "--json"}).out));
  // Drops what backup and status sent, so that the next TakeCommands returns the dry run's
  // commands alone.
  TakeCommands();

  // The user edits the copy; the machine is changed meanwhile (a firmware update reset it).
  for (const auto& [pointer, value] :
       {std::pair{"/status/force", "90"}, std::pair{"/status/quality", "\"fine\""},
        std::pair{"/status/xScale", "10050"}, std::pair{"/status/markYOffset", "0.5"}})
    document = JsonWith(document, pointer, value);
  WriteText(file, document);
  // From here on, status is what the cutter should report after the restore, not what the file
  // says. The file spells the quality "fine"; restore accepts that and the cutter reads back as
  // "Fine".
  std::string status = JsonWith(JsonAt(document, "/status"), "/quality", "\"Fine\"");
  // The machine takes a media weight, not a speed: writing "Heavy" sets its heavy-media speed.
  status = JsonWith(status, "/speed", std::to_string(sim::kHeavyMediaSpeed));
  sim::MachineState reset = original;
  // Unroll was not edited in the file, but it now differs from the machine, so it must show up as
  // a change beside the four edited values.
  reset.settings.unroll = 0;
  machine_.SetState(reset);

  // Just the values that differ are listed, each as the cutter's value and then the file's: xScale
  // was 10012.5 in the machine and is 10050 in the file. The comparison is exact, so the order of
  // the lines counts too.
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
  // A dry run still has to connect and read the cutter to find the differences, so these queries
  // are expected; a write command among them would fail here.
  EXPECT_EQ(TakeCommands(), kSensorConnectQueries);
  EXPECT_EQ(machine_.State(), reset);

  const Outcome restore = Run({"restore", connection, file, "--yes"});
  ASSERT_EQ(restore.status, 0) << restore;
  // rfind with position 0 finds the text only at the very start, so this is a starts-with test.
  // The read-back part that follows is compared further down, once status has been run again.
  EXPECT_EQ(restore.out.rfind(expectedChanges + "read back:\n", 0), 0u) << restore;
  // The write stands between two equal sets of queries: the first reads the cutter for the
  // comparison, the second is the read back. Commands go out for more than the five changed
  // values: of the two scales only xScale differs, and yet both C6;1;10050 and C6;0;9987 are sent.
  // The order is checked as well as the content.
  EXPECT_EQ(TakeCommands(26),
            Concat(Concat(kSensorConnectQueries,
                          {"\x1B.C1;16;3:", "\x1B.C1;17;0:", "\x1B.C1;18;0:", "\x1B.C1;19;0:",
                           "\x1B.C1;20;1:", "\x1B.C1;21;0:", "\x1B.C1;22;90:", "\x1B.C1;0;:",
                           "\x1B.C6;1;10050:", "\x1B.C6;0;9987:", "\x1B.C1;0;:", "\x1B.C6;2;:",
                           "PD;", "PU;", "\x1B.D6;40;20:", "\x1B.C1;0;:"}),
                   kSensorConnectQueries));

  const Outcome after = Run({"status", connection, "--json"});
  ASSERT_EQ(after.status, 0) << after;
  EXPECT_TRUE(SameJson(after.out, status));
  // 11 is the length of "read back:\n", so what is compared is all the text after that heading. It
  // must be the same text that status prints on its own.
  EXPECT_EQ(restore.out.substr(restore.out.find("read back:\n") + 11),
            Run({"status", connection}).out);

  // Restored again, nothing differs and nothing is written.
  TakeCommands();
  const Outcome again = Run({"restore", connection, file, "--yes"});
  EXPECT_EQ(again.status, 0) << again;
  EXPECT_EQ(again.out, "");
  // One set of queries, not two: with no difference there is no write, and so no read back either,
  // even with --yes.
  EXPECT_EQ(TakeCommands(), kSensorConnectQueries);
}

INSTANTIATE_TEST_SUITE_P(Transports, BackupRestoreOverEachTransport,
                         ::testing::ValuesIn(kTransports), TransportTestName);

TEST_F(BackupRestore, BackupToStandardOutputRestoresFromStandardInput) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  // With "-" as the file, the document itself is the standard output; the restore below gets it
  // through the second argument of Run, which is its standard input.
  const Outcome backup = Run({"backup", connection, "-"});
  ASSERT_EQ(backup.status, 0) << backup;
  const std::string document = JsonWith(backup.out, "/status/media", "\"Roll\"");

  const Outcome restore = Run({"restore", connection, "-", "--yes", "--json"}, document);
  ASSERT_EQ(restore.status, 0) << restore;
  // Media is the only value edited and the machine was not touched since the backup, so the
  // changes object must hold this one key.
  EXPECT_TRUE(
      SameJson(JsonAt(restore.out, "/changes"), R"({"media": {"old": "Single", "new": "Roll"}})"));
  EXPECT_EQ(JsonAt(restore.out, "/written"), "true");
  EXPECT_EQ(JsonString(restore.out, "/readBack/media"), "Roll");
  // The model appears in the result only when the backup comes from another model, and here it is
  // the same machine.
  EXPECT_EQ(JsonAt(restore.out, "/model"), "(missing)");
  EXPECT_EQ(machine_.State().settings.media, 1);
}

TEST_F(BackupRestore, BackupOfAnotherModelIsNamedFirstAndCheckedAgainstThisModel) {
  const std::string connection = Attach(Transport::Serial);
  machine_.SetState(DistinctState("Orca 60"));
  const std::string file = File("orca.json");
  ASSERT_EQ(Run({"backup", connection, file}).status, 0);
  // The file was saved while the simulator was an Orca; the state set next turns the same
  // connection into a Marten.
  std::string document = ReadText(file);
  machine_.SetState(DistinctState("Marten 24 QV"));
  TakeCommands();

  // 300 g is in the Orca's range, not in this one's.
  document = JsonWith(document, "/status/force", "300");
  WriteText(file, document);
  // 300 g passes the file's own check, which allows 5 to 400, and fails the one for this model,
  // which allows 5 to 250. Even with --yes, one value out of range stops the whole restore.
  const Outcome refused = Run({"restore", connection, file, "--yes"});
  EXPECT_EQ(refused.status, 2) << refused;
  EXPECT_EQ(refused.err.rfind("kolt2ctl: the backup's force: 300 g is outside 5 to 250 g", 0), 0u)
      << refused;
  EXPECT_TRUE(OnlyQueriesSince());

  document = JsonWith(document, "/status/force", "200");
  document = JsonWith(document, "/status/media", "\"Roll\"");
  WriteText(file, document);
  // 200 g fits both models, so the restore goes on. A setting that this model does not let one
  // choose is left out with a note on standard error and the exit status stays 0, unlike a value
  // out of range, which ends with 2.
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
  // The rows below each spoil one thing in this text, apart from the few that replace it whole, so
  // the message can be traced to that one change.
  const std::string good = ReadText(file);
  TakeCommands();

  struct Row {
    std::string name;
    std::string text;     // the file's text
    std::string message;  // after "kolt2ctl: <file>: "
  };
  const auto status = [&good](const std::string& key, const std::string& value) {
    return JsonWith(good, "/status/" + key, value);
  };
  // The number is swapped in the text itself, from after the key up to the next comma, so xScale
  // must not be the last key of its object. 1e999 is well-formed JSON but lies beyond the largest
  // double, about 1.8e308.
  std::string beyondDouble = good;
  const std::string xScaleKey = "\"xScale\":";
  const std::size_t at = beyondDouble.find(xScaleKey) + xScaleKey.size();
  beyondDouble.replace(at, beyondDouble.find(',', at) - at, " 1e999");
  const Row rows[] = {
      {"empty", "", "not a backup: it is not valid JSON"},
      {"truncated", good.substr(0, 100), "not a backup: it is not valid JSON"},
      {"an array", "[1, 2]", "not a backup: it lacks \"format\""},
      {"newer format", JsonWith(good, "/formatVersion", "2"),
       "the backup has format version 2; this kolt2ctl reads version 1"},
      {"no status", JsonWithout(good, "/status"), "not a backup: it holds no \"status\" object"},
      {"force missing", JsonWithout(good, "/status/force"), "the backup's force is missing"},
      {"force as text", status("force", "\"120\""), "the backup's force must be a number"},
      {"force with a fraction", status("force", "120.5"), "the backup's force must be a whole"},
      {"force too high", status("force", "401"),
       "the backup's force must be a whole number of grams from 5 to 400"},
      {"offset off the list", status("offset", "0.2"),
       "the backup's offset must be a blade offset"},
      {"quality unknown", status("quality", "\"Medium\""),
       "the backup's quality must be \"Fine\" or \"Draft\", not \"Medium\""},
      {"quality null", status("quality", "null"), "the backup's quality must be \"Fine\""},
      {"scale of 0", status("xScale", "0"), "the backup's xScale must lie from 1 to 2147483647"},
      {"negative scale", status("yScale", "-10000"), "the backup's yScale must lie from 1"},
      {"scale below 1", status("xScale", "0.5"), "the backup's xScale must lie from 1"},
      {"scale too large", status("xScale", "3e9"), "the backup's xScale must lie from 1"},
      {"number beyond a double", beyondDouble, "not a backup: it holds a number out of range"},
      {"one mark offset", status("markXOffset", "null"),
       "the backup holds only one of markXOffset and markYOffset"},
      {"mark offset too large", status("markXOffset", "1e9"),
       "the backup's markXOffset lies outside"},
      // In range for a file, not for this model: found only after the cutter was read.
      {"force beyond the model", status("force", "300"),
       "the backup's force: 300 g is outside 5 to 250 g"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = File("edited.json");
    WriteText(path, row.text);
    const Outcome outcome = Run({"restore", connection, path, "--yes"});
    EXPECT_EQ(outcome.status, 2) << outcome;
    // A fault of the file is reported with its path, one found against the cutter without it. The
    // choice hangs on the row's name, so renaming that row means changing it here too.
    const std::string prefix =
        row.name == "force beyond the model" ? "kolt2ctl: " : "kolt2ctl: " + path + ": ";
    EXPECT_EQ(outcome.err.rfind(prefix + row.message, 0), 0u) << outcome;
    EXPECT_NE(outcome.err.find("kolt2ctl: nothing was written\n"), std::string::npos);
    EXPECT_TRUE(OnlyQueriesSince());
    // Checked after each row, so a row that did write something is caught under its own name.
    EXPECT_EQ(machine_.State(), DistinctState("Marten 24 QV"));
  }

  // Files that cannot be read at all.
  std::filesystem::create_directory(PathOf(File("folder")));
  // One path does not exist, the other does but is a directory.
  for (const std::string& path : {File("missing.json"), File("folder")}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Run({"restore", connection, path, "--yes"});
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: ", 0), 0u) << outcome;
    EXPECT_TRUE(OnlyQueriesSince());
  }
}

TEST_F(BackupRestore, ASecondBackupToTheSameFileReplacesTheFirstAndLeavesNothingBeside) {
  const std::string connection = Attach(Transport::Serial);
  sim::MachineState state = DistinctState("Orca 60");
  machine_.SetState(state);
  const std::filesystem::path dir = PathOf(File("backups"));
  std::filesystem::create_directory(dir);
  const std::string file = File("backups/cutter.json");
  ASSERT_EQ(Run({"backup", connection, file}).status, 0);
  EXPECT_EQ(JsonAt(ReadText(file), "/status/force"), "150");

  // A force other than the first backup's 150 g, so that the second file cannot be mistaken for
  // the first.
  state.settings.force_grams = 90;
  machine_.SetState(state);
  const Outcome again = Run({"backup", connection, file});
  EXPECT_EQ(again.status, 0) << again;
  EXPECT_EQ(again.out + again.err, "");
  EXPECT_EQ(JsonAt(ReadText(file), "/status/force"), "90");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // The whole directory is compared, so a temporary file left beside the backup would show.
  EXPECT_EQ(names, std::vector<std::string>{"cutter.json"});
}

TEST_F(BackupRestore, BackupToAPlaceThatCannotBeWrittenIsRefusedBeforeConnecting) {
  const std::string connection = Attach(Transport::Serial);
  std::filesystem::create_directory(PathOf(File("folder")));
  for (const std::string& path : {File("no-such-dir/cutter.json"), File("folder")}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Run({"backup", connection, path});
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.out, "");
    // Stricter than OnlyQueriesSince: not even the connect queries may have been sent, which shows
    // that the path is checked before the cutter is spoken to.
    EXPECT_EQ(TakeCommands(), Commands());
  }
}

}  // namespace
}  // namespace kolt2::test
