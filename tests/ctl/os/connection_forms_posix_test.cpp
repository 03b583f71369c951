// CONNECTION in Linux's forms.
#include <gtest/gtest.h>

#include <filesystem>

#include "ctl/connection_target.h"

namespace kolt2::ctl {
namespace {

// Compares the whole target, so kind, path and index must all match.
TEST(ConnectionTargetPosix, EachFormNamesItsTransport) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Row {
    std::string text;
    ConnectionTarget target;
  };
  // A bare name is looked up under /dev, and a relative path is made absolute with its ".."
  // folded, though no "links" directory was created here. Only lp followed by digits counts as
  // direct USB: lp12 does, lpx falls back to serial.
  const Row rows[] = {
      {"/dev/ttyUSB0", {ConnectionKind::SerialPort, "/dev/ttyUSB0", 0}},
      {"ttyS0", {ConnectionKind::SerialPort, "/dev/ttyS0", 0}},
      {"./links/../cutter", {ConnectionKind::SerialPort, cwd + "/cutter", 0}},
      {"/tmp/cutter-link", {ConnectionKind::SerialPort, "/tmp/cutter-link", 0}},
      {"/dev/usb/lp0", {ConnectionKind::DirectUsb, "/dev/usb/lp0", 0}},
      {"/dev/usb/lp12", {ConnectionKind::DirectUsb, "/dev/usb/lp12", 0}},
      {"/dev/usb/lpx", {ConnectionKind::SerialPort, "/dev/usb/lpx", 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseConnection(row.text), row.target);
  }
}

}  // namespace
}  // namespace kolt2::ctl
