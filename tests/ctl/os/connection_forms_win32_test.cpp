// CONNECTION in Windows's forms.
#include <gtest/gtest.h>

#include "ctl/connection_target.h"
#include "ctl/os/connection_forms.h"

namespace kolt2::ctl {
namespace {

TEST(ConnectionTargetWin32, EachFormNamesItsTransport) {
  const std::string path =
      "\\\\?\\usb#vid_7c2a&pid_0001#5&1a2b3c4d&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  struct Row {
    std::string text;
    ConnectionTarget target;
  };
  const Row rows[] = {
      {"COM3", {ConnectionKind::SerialPort, "\\\\.\\COM3", 0}},
      {"\\\\.\\COM10", {ConnectionKind::SerialPort, "\\\\.\\COM10", 0}},
      {path, {ConnectionKind::DirectUsb, path, 0}},
      // A printer-class path typed in capitals is still one.
      {"\\\\?\\USB#VID_7C2A", {ConnectionKind::DirectUsb, "\\\\?\\USB#VID_7C2A", 0}},
      {"\\\\?\\", {ConnectionKind::SerialPort, "\\\\.\\\\\\?\\", 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseConnection(row.text), row.target);
  }
}

// Case is the only difference ignored: another last letter makes another device, and so does a
// name that merely begins with the other, as "usb#a" and "usb#ab" show.
TEST(ConnectionTargetWin32, InterfacePathsCompareWithoutRegardToCase) {
  EXPECT_TRUE(
      ctl_os::SameDeviceName("\\\\?\\usb#vid_7c2a&pid_0001#x", "\\\\?\\USB#VID_7C2A&PID_0001#X"));
  EXPECT_FALSE(
      ctl_os::SameDeviceName("\\\\?\\usb#vid_7c2a&pid_0001#x", "\\\\?\\usb#vid_7c2a&pid_0001#y"));
  EXPECT_FALSE(ctl_os::SameDeviceName("\\\\?\\usb#a", "\\\\?\\usb#ab"));
}

}  // namespace
}  // namespace kolt2::ctl
