// The shipped udev rule against real devices: the usblp node of the printer gadget and the USB
// device under it, each with its real chain of parents in sysfs, evaluated by udevadm itself
// ("udevadm test", which runs no program). The gadget has the cutter maker's vendor id, 7c2a;
// copies of the rule with another vendor id stand in for other makers' printers, since one
// gadget cannot be both.
//
// Needs udevadm in the host root (lab/run.sh installs udev). The rule under test is put in
// /run/udev/rules.d, a tmpfs in the guest, and removed again.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

namespace fs = std::filesystem;

const fs::path kRuleDirectory = "/run/udev/rules.d";
const fs::path kInstalled = kRuleDirectory / "70-kolt2.rules";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "the rule holds no " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Evaluation {
  bool uaccess = false;
  std::string output;  // udevadm's whole output, for failure messages
};

// What udev would tag the device with on an "add" event, the rules as they stand now.
Evaluation Evaluate(const fs::path& sysfsDevice) {
  Evaluation result;
  const std::string command =
      "timeout 60 udevadm test --action=add '" + sysfsDevice.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << result.output;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // TAGS keeps every tag the device was ever given (udevadm test writes udev's database);
    // CURRENT_TAGS holds those of this event.
    if (line.rfind("CURRENT_TAGS=", 0) == 0 && line.find(":uaccess:") != std::string::npos)
      result.uaccess = true;
    // udevadm names the file and line of every rule it cannot read.
    EXPECT_EQ(line.find(kInstalled.filename().string() + ":"), std::string::npos) << line;
  }
  return result;
}

class LabUdevRule : public ::testing::Test {
 protected:
  LabUdevRule() {
    const std::string node = lab::Env("KOLT2_LAB_TOOL_DEVICE");  // /dev/usb/lp0
    printer_ = fs::canonical("/sys/class/usbmisc" / fs::path(node).filename());
    // lpN -> usbmisc -> the printer interface -> the USB device -> the hub it hangs on.
    usbDevice_ = printer_.parent_path().parent_path().parent_path();
    hub_ = usbDevice_.parent_path();
    fs::create_directories(kRuleDirectory);
  }
  ~LabUdevRule() override {
    std::error_code ec;
    fs::remove(kInstalled, ec);
  }

  static void Install(const std::string& rule) { std::ofstream(kInstalled) << rule; }

  fs::path printer_;
  fs::path usbDevice_;
  fs::path hub_;
};

TEST_F(LabUdevRule, OpensTheCutterMakersDevicesAndNoOtherPrinter) {
  const std::string shipped = ReadFile(KOLT2_UDEV_RULE);
  ASSERT_FALSE(shipped.empty()) << KOLT2_UDEV_RULE;
  ASSERT_EQ(Trimmed(ReadFile(usbDevice_ / "idVendor")), "7c2a") << usbDevice_;
  const std::string hubVendor = Trimmed(ReadFile(hub_ / "idVendor"));
  ASSERT_EQ(Trimmed(ReadFile(hub_ / "bDeviceClass")), "09") << hub_ << " is no hub";
  ASSERT_NE(hubVendor, "7c2a");

  // Without the rule nothing else on this system opens the printer to the seat.
  fs::remove(kInstalled);
  EXPECT_FALSE(Evaluate(printer_).uaccess);

  const std::string printerLine = "ATTRS{idVendor}==\"7c2a\"";
  struct Case {
    const char* what;
    std::string rule;
    fs::path device;
    bool uaccess;
  };
  const Case cases[] = {
      {"the cutter maker's printer-class cutter", shipped, printer_, true},
      {"the cutter maker's USB device, for libusb", shipped, usbDevice_, true},
      {"another maker's printer", Replaced(shipped, printerLine, "ATTRS{idVendor}==\"04b8\""),
       printer_, false},
      // The hub above the printer is a USB device with a vendor id too; the rule looks no
      // further than the printer's own device.
      {"a printer below a hub of the vendor named",
       Replaced(shipped, printerLine, "ATTRS{idVendor}==\"" + hubVendor + "\""), printer_, false},
      // ...which only the hub exclusion does: without it, the hub's vendor would open the
      // printer below it.
      {"the same without the hub exclusion",
       Replaced(Replaced(shipped, printerLine, "ATTRS{idVendor}==\"" + hubVendor + "\""),
                ", ATTRS{bDeviceClass}!=\"09\"", ""),
       printer_, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(c.rule);
    const Evaluation evaluation = Evaluate(c.device);
    EXPECT_EQ(evaluation.uaccess, c.uaccess) << evaluation.output;
  }
}

}  // namespace
}  // namespace kolt2
