// The command line, the CONNECTION forms and the escaping of machine texts: pure parts of
// kolt2ctl, and its usage errors as a user meets them.
#include "ctl/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ctl/connection_target.h"
#include "ctl/errors.h"
#include "ctl/kolt2ctl.h"
#include "ctl/text.h"

namespace kolt2::ctl {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Calls the program's Run in this process, with an empty standard input and a default Environment,
// and keeps both output streams apart, so that a test can tell results from complaints.
Result RunArgs(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  Environment env;
  const int status = Run(args, in, out, err, env);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, UsageErrorsExitWithTwoAndSayWhatToTry) {
  struct Row {
    std::vector<std::string> args;
    std::string message;  // the first line of stderr, after "kolt2ctl: "
    std::string hint;     // the second
  };
  // An empty hint means that the second line is not checked for that row, not that it is absent.
  // Each message need only be the start of the line, so text may follow it.
  const Row rows[] = {
      {{}, "a command is missing", "Try 'kolt2ctl --help'."},
      {{"frobnicate"}, "unknown command 'frobnicate'", "Try 'kolt2ctl --help'."},
      {{"status"}, "usage: kolt2ctl status CONNECTION [--json]", "Try 'kolt2ctl status --help'."},
      {{"status", "a", "b"}, "usage: kolt2ctl status CONNECTION [--json]", ""},
      {{"status", "x", "--size", "1,1"}, "status takes no option --size", ""},
      {{"status", "x", "-j"}, "status takes no option -j", ""},
      {{"list", "--json=yes"}, "--json takes no value", ""},
      // The connection list's probe does not go through the exchange: nothing to trace.
      {{"list", "--trace"}, "list takes no option --trace", ""},
      {{"status", "x", "--trace=yes"}, "--trace takes no value", ""},
      {{"set", "/dev/ttyS0"}, "usage: kolt2ctl set CONNECTION KEY=VALUE... [--json]", ""},
      {{"calibrate", "x"}, "--measured X,Y is required", "Try 'kolt2ctl calibrate --help'."},
      {{"calibrate", "x", "--measured"}, "--measured needs a value", ""},
      {{"calibrate", "x", "--measured=1,1", "--measured=2,2"}, "--measured is given twice", ""},
      {{"mark-offset", "x"}, "--adjust DX,DY is required", ""},
      {{"backup", "x"}, "usage: kolt2ctl backup CONNECTION FILE", ""},
      {{"status", "ORV", "USB", "1"},
       "the vendor connection is one argument: quote it, as in 'ORV USB 1'",
       ""},
      {{"status", "ORV USBX"}, "'ORV USBX' is no vendor USB connection", ""},
      {{"status", ""}, "the CONNECTION is empty", ""},
      {{"help", "nothing"}, "unknown command 'nothing'", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args.front() + " ...");
    const Result r = RunArgs(row.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kolt2ctl: " + row.message, 0), 0u) << r.err;
    if (!row.hint.empty()) {
      EXPECT_NE(r.err.find("\nkolt2ctl: " + row.hint + "\n"), std::string::npos) << r.err;
    }
  }
}

TEST(CommandLine, HelpAndVersion) {
  const Result general = RunArgs({"--help"});
  EXPECT_EQ(general.status, 0);
  for (const char* command :
       {"list", "status", "set", "test-square", "calibrate", "mark-offset", "backup", "restore"}) {
    // The two spaces before and the space after tie the match to a command's own line in the
    // general help, not to a mention of the word elsewhere.
    EXPECT_NE(general.out.find(std::string("  kolt2ctl ") + command + " "), std::string::npos)
        << command;
    const Result own = RunArgs({command, "--help"});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.out.rfind(std::string("usage: kolt2ctl ") + command + " ", 0), 0u) << own.out;
    // Compares two truth values, so it fails both when a command lacks --trace in its help and
    // when list offers it. This has to agree with the usage error that list gives for --trace.
    EXPECT_EQ(own.out.find("\n  --trace ") != std::string::npos, command != std::string("list"))
        << own.out;
    // Arguments before --help are not counted.
    EXPECT_EQ(RunArgs({command, "x", "y", "z", "--help"}).out, own.out);
    EXPECT_EQ(RunArgs({"help", command}).out, own.out);
  }
  const Result version = RunArgs({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kolt2ctl ", 0), 0u);
  EXPECT_EQ(version.out.back(), '\n');
}

TEST(CommandLine, OptionsTakeTheirValueEitherWayAndMayComeAnywhere) {
  // Holds both forms at once: --measured takes the next word as its value, --size has its value
  // after the equals sign. The connection stands between them and is still the only positional
  // argument.
  const std::vector<std::string> a = {"calibrate",  "--measured",   "101,99",
                                      "/dev/ttyS0", "--size=50,60", "--json"};
  const CommandLine line = ParseCommandLine(a);
  EXPECT_EQ(line.command, "calibrate");
  EXPECT_EQ(line.positional, std::vector<std::string>({"/dev/ttyS0"}));
  EXPECT_EQ(line.measured, "101,99");
  EXPECT_EQ(line.size, "50,60");
  EXPECT_TRUE(line.json);
  // After "--" a word that starts with "-" is an argument.
  const std::vector<std::string> b = {"restore", "--yes", "--", "-weird-link", "-"};
  const CommandLine rest = ParseCommandLine(b);
  EXPECT_EQ(rest.positional, std::vector<std::string>({"-weird-link", "-"}));
  EXPECT_TRUE(rest.yes);
  const std::vector<std::string> c = {"restore", "--", "-weird-link", "--yes"};
  // Behind "--" even --yes is a plain argument. The flag must stay false, since restore writes to
  // the cutter only when it is set.
  EXPECT_FALSE(ParseCommandLine(c).yes);
}

// The system's own forms: os/connection_forms_<os>_test.cpp.
TEST(ConnectionTarget, TheMakersUsbInterfaceReadsTheSameEverywhere) {
  struct Row {
    std::string text;
    ConnectionTarget target;
  };
  // The number may be left out, which means 0, and the space before it is optional. The name is
  // stored in one form whatever was typed: "ORV USB 2" becomes "ORV USB2".
  const Row rows[] = {
      {"ORV USB", {ConnectionKind::VendorUsb, "ORV USB0", 0}},
      {"ORV USB 2", {ConnectionKind::VendorUsb, "ORV USB2", 2}},
      {"ORV USB3", {ConnectionKind::VendorUsb, "ORV USB3", 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseConnection(row.text), row.target);
  }
  // Among these are two spaces before the number, text after it, and a number too large for 32
  // bits.
  for (const char* bad : {"", "ORV USB -1", "ORV USB 1x", "ORV USB  1", "ORV USB 99999999999"})
    EXPECT_THROW(ParseConnection(bad), UsageError) << bad;
}

TEST(MachineText, ControlCharactersAndBrokenUtf8AreEscapedOrReplaced) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // The two functions differ in what they do with valid text: terminal has control characters and
  // backslashes escaped, utf8 keeps them as they are. Broken bytes are replaced the same way in
  // both.
  struct Row {
    std::string in;
    std::string terminal;
    std::string utf8;
  };
  // The backslash is doubled for the terminal because otherwise a real newline and the two
  // characters \n would look alike. The literals with \x9B are split because the 2 that follows is
  // a hex digit and would be read as part of the escape. In the cut sequence, E2 and 82 each give
  // their own replacement character.
  const Row rows[] = {
      {"Marten 24 QV", "Marten 24 QV", "Marten 24 QV"},
      {"\x1B[31mred", "\\x1B[31mred", "\x1B[31mred"},
      {"a\r\nb\tc\\d", "a\\r\\nb\\tc\\\\d", "a\r\nb\tc\\d"},
      {"del\x7F", "del\\x7F", "del\x7F"},
      // U+009B, the one-character CSI, and U+00E9, which is no control.
      {"\xC2\x9B"
       "2J caf\xC3\xA9",
       "\\x9B2J caf\xC3\xA9",
       "\xC2\x9B"
       "2J caf\xC3\xA9"},
      // A lone continuation byte and a cut sequence.
      {"\x80x\xE2\x82", r + "x" + r + r, r + "x" + r + r},
      // An over-long "/" and a surrogate: every byte is replaced on its own.
      {"\xC0\xAF\xED\xA0\x80", r + r + r + r + r, r + r + r + r + r},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(TerminalText(row.in), row.terminal);
    EXPECT_EQ(ValidUtf8(row.in), row.utf8);
  }
  // Messages keep the backslashes of the system's paths, and escape nothing else less.
  EXPECT_EQ(MessageText("\\\\.\\COM10 C:\\a\x1B[2J\n"), "\\\\.\\COM10 C:\\a\\x1B[2J\\n");
}

}  // namespace
}  // namespace kolt2::ctl
