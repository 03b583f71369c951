// The soak's judge of well-formed commands: it must pass what the tool legitimately sends and
// catch each kind of damage, or a soak that finds nothing would prove nothing.
#include "tests/soak/command_check.h"

#include <gtest/gtest.h>

#include <string>

namespace kolt2::soak {
namespace {

TEST(CommandCheck, NumberTexts) {
  struct Case {
    const char* text;
    bool number;
  };
  // Most rejected texts are one step from an accepted one, so each pins a single rule: "4.50" the
  // trailing zero, "1E05" the leading zero of the exponent, "1e5" the capital E.
  const Case cases[] = {
      {"0", true},      {"4000", true},  {"-493.8", true}, {"0.025", true}, {"1E-5", true},
      {"1.5E20", true}, {"-2E-7", true}, {"-0", true},     {"", false},     {"-", false},
      {"--4", false},   {"+4", false},   {"04", false},    {"4.", false},   {"4.50", false},
      {".5", false},    {"nan", false},  {"inf", false},   {"-inf", false}, {"1e5", false},
      {"1E+5", false},  {"1E05", false}, {"15E2", false},  {"4 ", false},   {"1,5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumberText(c.text), c.number) << '"' << c.text << '"';
}

TEST(CommandCheck, WellFormedAndMalformedCommands) {
  struct Case {
    std::string command;
    bool wellFormed;
  };
  // Ranges are tried on both sides of a limit: 7 and 8 for setting 16, 256 and 257 as well as 3
  // and 2 for setting 22. A new limit in Malformation needs its pair here.
  const Case cases[] = {
      {"OH;", true},
      {"\x1B.R5:", true},
      {"\x1B.C1;16;7:", true},
      {"\x1B.C1;16;8:", false},
      {"\x1B.C1;19;-1:", true},
      {"\x1B.C1;19;-2:", false},
      {"\x1B.C1;22;256:", true},
      {"\x1B.C1;22;257:", false},
      {"\x1B.C1;22;3:", true},
      {"\x1B.C1;22;2:", false},
      {"\x1B.C1;23;0:", false},
      {"\x1B.C1;17;01:", false},
      {"\x1B.C1;0;:", true},
      {"\x1B.C6;1;10100:", true},
      {"\x1B.C6;0;-2147483648:", true},
      {"\x1B.C6;1;2147483648:", false},
      {"\x1B.C6;1;1E5:", false},
      {"\x1B.C6;2;:", true},
      {"\x1B.D6;13;-4:", true},
      {"\x1B.D6;0.4;nan:", false},
      {"\x1B.D6;--1;0:", false},
      {"PD0,0,4000,0,0,4000,-4000,0,0,-4000;", true},
      {"PD0,0,-400,0,0,4000,400,0,0,-4000;", true},
      {"PD0,0,-400,0,0,4000,--400,0,0,-4000;", false},
      {"PD0,0,inf,0,0,4000,-inf,0,0,-4000;", false},
      {"PD0,0,4000,0,0,4000;", false},
      {"\x1B.X9;1:", false},
      {"#%&garbage;", false},
  };
  // Compares just whether a reason came back, not its wording, so a command refused for a
  // different reason than intended still passes this check.
  for (const Case& c : cases) EXPECT_EQ(Malformation(c.command).empty(), c.wellFormed) << c.command;
}

}  // namespace
}  // namespace kolt2::soak
