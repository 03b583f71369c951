/*
 * Runs reply parsing, the check for a complete reply and the query texts against fixed samples of
 * machine text. The main table parses each line into a fresh status filled with marker values,
 * which separates the fields a line stored from those it left alone. Values are stored one by one
 * as they are read, so a line that fails midway leaves its earlier fields in the status, and the
 * table checks that too. The remaining tests cover the model name taken by a probe, the layout
 * test and the exact bytes of each query.
 */
#include "exchange/reply.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/commands.h"
#include "exchange/number_text.h"

namespace kolt2 {
namespace {

using namespace std::string_literals;

// The markers differ from the 0 and empty text of a new status, so a field parsed as 0, such as
// VectorSmooth in the settings case, cannot be mistaken for one never written. IdentityReceived
// keeps its default, since it is compared in every case.
MachineStatus Sentinel() {
  MachineStatus s;
  s.PaperLength = s.PaperWidth = s.VectorSpeed = s.BladeForce = s.BladeOffset = -9;
  s.VectorQuality = s.VectorSmooth = s.AutoUnroll = s.MediaType = -9;
  s.XScale = s.YScale = s.MarkXOffset = s.MarkYOffset = -9;
  s.CName = s.ModelName = s.VersionText = s.DateText = s.TimeText = "old";
  return s;
}

// Each case parses one line over a status whose fields all hold -9 / "old", then compares the
// fields it names. 'error' says whether the parse must raise the conversion error.
struct ReplyCase {
  const char* name;
  std::uint32_t code;
  // A std::string rather than a C string, so that a case can carry a zero byte inside the line.
  std::string line;
  bool error;
  // Pointers to members let a case list just the fields it cares about; a field that is not listed
  // is not checked.
  std::vector<std::pair<double MachineStatus::*, double>> numbers;
  std::vector<std::pair<std::string MachineStatus::*, std::string>> texts;
  int identityReceived;
};

TEST(ReplyTest, GrammarsAndTheirEdges) {
  using S = MachineStatus;
  // Leading fields are skipped without being read as numbers: two for the hard clip, one for the
  // other queries, which is why "x" is accepted before the scale factors. Hard clip counts are
  // multiplied by 0.025, so 12345 becomes 308.625, while settings, scales and mark offsets are
  // stored as sent. In an identity, a text with no comma after it becomes empty and leaves the
  // rest of the line for the next field: after "a,", the remaining "b;" gives an empty CName and
  // finally TimeText "b".
  const ReplyCase cases[] = {
      {"hard clip with CRLF",
       HardClipQuery,
       "0,0,12345,67890\r\n",
       false,
       {{&S::PaperLength, 308.625}, {&S::PaperWidth, 1697.25}},
       {},
       0},
      {"hard clip closed by ';' runs its last field to the end",
       HardClipQuery,
       "0,0,100,200;",
       true,
       {{&S::PaperLength, 2.5}, {&S::PaperWidth, -9}},
       {},
       0},
      {"hard clip with blanks around numbers",
       HardClipQuery,
       "  0, 0, 40 , 80 ",
       false,
       {{&S::PaperLength, 1}, {&S::PaperWidth, 2}},
       {},
       0},
      {"settings, eight fields",
       SettingsQuery,
       "0,10,100,175,1,0,1,3;\r",
       false,
       {{&S::VectorSpeed, 10},
        {&S::BladeForce, 100},
        {&S::BladeOffset, 175},
        {&S::VectorQuality, 1},
        {&S::VectorSmooth, 0},
        {&S::AutoUnroll, 1},
        {&S::MediaType, 3}},
       {},
       0},
      {"settings without ';' store six, then fail",
       SettingsQuery,
       "0,10,100,175,1,0,1,3",
       true,
       {{&S::VectorSpeed, 10}, {&S::AutoUnroll, 1}, {&S::MediaType, -9}},
       {},
       0},
      {"settings with a bad third value keep the first two",
       SettingsQuery,
       "0,10,20,x,1,0,1,3;",
       true,
       {{&S::VectorSpeed, 10}, {&S::BladeForce, 20}, {&S::BladeOffset, -9}},
       {},
       0},
      {"scale with negative and fractional factors",
       ScaleQuery,
       "x,-10000.5,0.25;",
       false,
       {{&S::XScale, -10000.5}, {&S::YScale, 0.25}},
       {},
       0},
      {"mark offsets; text after ';' ignored",
       MarkOffsetQuery,
       "0,40,-12;junk,9",
       false,
       {{&S::MarkXOffset, 40}, {&S::MarkYOffset, -12}},
       {},
       0},
      {"reply without leading field is read one out of step",
       ScaleQuery,
       "100,200;",
       true,
       {{&S::XScale, -9}},
       {},
       0},
      {"empty line fails at the first number", ScaleQuery, "", true, {{&S::XScale, -9}}, {}, 0},
      {"identity keeps blanks inside fields",
       IdentityQuery,
       "0,Name, Marten 24 QV ,V1.2,d,t;\r",
       false,
       {},
       {{&S::CName, "Name"},
        {&S::ModelName, " Marten 24 QV "},
        {&S::VersionText, "V1.2"},
        {&S::DateText, "d"},
        {&S::TimeText, "t"}},
       1},
      {"identity of a first field and a ';'-closed second",
       IdentityQuery,
       "a,b;",
       false,
       {},
       {{&S::CName, ""}, {&S::ModelName, ""}, {&S::DateText, ""}, {&S::TimeText, "b"}},
       1},
      {"identity of an empty line",
       IdentityQuery,
       "",
       false,
       {},
       {{&S::CName, ""}, {&S::TimeText, ""}},
       1},
      {"zero byte ends the line",
       HardClipQuery,
       "0,0,40,80\0,999"s,
       false,
       {{&S::PaperLength, 1}, {&S::PaperWidth, 2}},
       {},
       0},
      {"test square code stores nothing",
       TestSquareCommand,
       "0,0,40,80",
       false,
       {{&S::PaperLength, -9}},
       {{&S::CName, "old"}},
       0},
      {"calibration code stores nothing",
       CalibrationCommand,
       "0,1,2;",
       false,
       {{&S::XScale, -9}},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachineStatus s = Sentinel();
    if (c.error) {
      EXPECT_THROW(ParseReply(c.line, c.code, s), ConversionError);
    } else {
      EXPECT_NO_THROW(ParseReply(c.line, c.code, s));
    }
    // These comparisons also run after an expected error, which is how the partly stored fields
    // are verified. With "0,10,20,x,1,0,1,3;" speed and force must be 10 and 20, and the offset
    // must still be -9.
    for (const auto& [field, value] : c.numbers) EXPECT_EQ(s.*field, value);
    for (const auto& [field, value] : c.texts) EXPECT_EQ(s.*field, value);
    EXPECT_EQ(s.IdentityReceived, c.identityReceived);
  }
}

TEST(ReplyTest, ConversionErrorNamesTheField) {
  MachineStatus s;
  try {
    // The first stored value is the one that fails, and the message quotes that field alone, not
    // the whole line.
    ParseReply("0,0,12x,5", HardClipQuery, s);
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid floating point value");
  }
}

// The probe returns an empty name instead of throwing, and it needs a comma after the third field:
// "a,b,MODEL" gives nothing because the name could still be incomplete. It trims blanks, whereas
// ParseReply keeps them in ModelName. The zero byte in "Mar\0ten" ends the text before that comma
// is reached, so this name is empty as well.
TEST(ReplyTest, ProbeTakesTheTrimmedThirdField) {
  EXPECT_EQ(ProbeModelName("a,b,  MODEL \t,more;\r\n"), "MODEL");
  EXPECT_EQ(ProbeModelName("a,b,MODEL"), "");
  EXPECT_EQ(ProbeModelName("a,b"), "");
  EXPECT_EQ(ProbeModelName(""), "");
  EXPECT_EQ(ProbeModelName("a,b,Mar\0ten,x"s), "");
  EXPECT_EQ(ProbeModelName("0,KOLT,Marten 24 QV,V1,d,t;"), "Marten 24 QV");
}

// Over USB a reply needs no line end; its layout tells a whole reply from a part of one.
TEST(ReplyTest, LayoutTellsAWholeReplyFromAPart) {
  // A hard clip needs four fields with a number in the last, and a ";" after it spoils the fit.
  // For the others the closing ";" is required but not enough: "0,40,100,250;" has it and still
  // lacks fields. An identity may have more commas than expected, because its texts can contain
  // them.
  const struct {
    const char* line;
    std::uint32_t code;
    bool fits;
  } cases[] = {
      {"0,0,12345,67890", HardClipQuery, true},
      {"\n0,0,12345,67890\r", HardClipQuery, true},  // line ends around it
      {"0,0,123", HardClipQuery, false},             // the first part of a split
      {"0,0,12345,", HardClipQuery, false},          // its last number still to come
      {"0,0,12345,67890;", HardClipQuery, false},
      {"0,40,100,250,1,1,0,1;", SettingsQuery, true},
      {"0,40,100,250,1,1,0,1", SettingsQuery, false},  // its ";" still to come
      {"0,40,100,250;", SettingsQuery, false},
      {"0,10000,10000;", ScaleQuery, true},
      {"0,10000,10000", ScaleQuery, false},
      {"0,13,-0.4;", MarkOffsetQuery, true},
      {"0,KOLT,Marten 24 QV,V2.10,2024/03/15,10:30:00;", IdentityQuery, true},
      {"0,KOLT,Mar,ten,V2.10,2024/03/15,10:30:00;", IdentityQuery, true},  // commas in a text
      {"0,KOLT,Marten 24 QV,V2.10,2024/03/15,10:3", IdentityQuery, false},
      {"#%&garbage", ScaleQuery, false},
      {"", HardClipQuery, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsReplyShape(c.line, c.code), c.fits) << c.line;
  }
  for (const std::uint32_t code : {SettingsQuery, ScaleQuery, IdentityQuery, MarkOffsetQuery})
    EXPECT_TRUE(ReplyHasClosingMark(code)) << code;
  // The hard clip is the exception because its last number runs to the end of the line.
  EXPECT_FALSE(ReplyHasClosingMark(HardClipQuery));
}

TEST(QueryTextTest, QueriesAreExactBytes) {
  EXPECT_EQ(QueryText(HardClipQuery), "OH;");
  EXPECT_EQ(QueryText(SettingsQuery), "\x1B.R1:");
  EXPECT_EQ(QueryText(ScaleQuery), "\x1B.R3:");
  EXPECT_EQ(QueryText(IdentityQuery), "\x1B.R4:");
  EXPECT_EQ(QueryText(MarkOffsetQuery), "\x1B.R5:");
  // Commands have codes of the same kind as queries, but no reply is read for them; ParseReply
  // stores nothing under either of these two.
  EXPECT_FALSE(IsQuery(TestSquareCommand));
  EXPECT_FALSE(IsQuery(CalibrationCommand));
  EXPECT_FALSE(IsQuery(6));
}

}  // namespace
}  // namespace kolt2
