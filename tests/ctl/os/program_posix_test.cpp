// The Linux program's own links.
#include <gtest/gtest.h>

#include "tests/ctl/os/program_cutter.h"
#include "tests/support/run_program.h"

namespace kolt2::test {
namespace {

// A headless box has no Qt: the program must not need it.
TEST(ProgramLinks, NoQtLibrary) {
  const Outcome ldd = RunProgram({"/usr/bin/ldd", Kolt2ctlProgram()});
  ASSERT_EQ(ldd.status, 0) << ldd;
  EXPECT_NE(ldd.out.find("libusb-1.0"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

}  // namespace
}  // namespace kolt2::test
