// kolt2ctl and Linux's devices: the list as the window's, a device the user may not open, and
// connections with no machine behind them, on a fake device tree.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "tests/ctl/ctl_fixture.h"
#include "tests/ctl/os/sim_transports_posix.h"

namespace kolt2::test {
namespace {

class CtlOnLinuxDevices : public CtlOnSimulator {
 protected:
  // Gives the tests the fake device tree behind transports_, to add devices or refuse them.
  SimTransports::Impl& System() { return transports_.System(); }
};

// Rows come out as printer-class devices, then serial ports, then vendor devices, with connection,
// kind and model parted by tabs. Vendor indexes may have gaps: 0 and 2 are plugged in, and 1 is
// not listed.
TEST_F(CtlOnLinuxDevices, ListOffersWhatTheWindowsListOffers) {
  Attach(Transport::DirectUsb);  // as /dev/usb/lp0
  System().root.AddTty("ttyUSB0", "ftdi_sio");
  System().root.AddTty("tty1", "");  // a virtual console: no device, not listed
  sim::Machine second;
  // The same machine now sits behind the direct USB device and vendor index 0. A probe of the
  // vendor device would show up in its log as a second query.
  vendor_.PlugIn(0, machine_);
  vendor_.PlugIn(2, second);
  machine_.SetModel("Marten 24 QV");

  const Outcome plain = Run({"list"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out,
            "/dev/usb/lp0\tdirect-usb\tMarten 24 QV\n"
            "/dev/ttyUSB0\tserial\t\n"
            "ORV USB0\tvendor-usb\t\n"
            "ORV USB2\tvendor-usb\t\n");
  // The probe asked the direct USB device for its identity, as the window's list does.
  EXPECT_EQ(TakeCommands(1), std::vector<std::string>({"\x1B.R4:"}));

  const Outcome json = Run({"list", "--json"});
  EXPECT_EQ(json.status, 0) << json;
  // Where the plain list leaves the model column empty, JSON has null. Key order does not matter
  // to SameJson, but the order of the rows does.
  EXPECT_TRUE(SameJson(json.out, R"([
              {"connection": "/dev/usb/lp0", "kind": "direct-usb", "model": "Marten 24 QV"},
              {"connection": "/dev/ttyUSB0", "kind": "serial", "model": null},
              {"connection": "ORV USB0", "kind": "vendor-usb", "model": null},
              {"connection": "ORV USB2", "kind": "vendor-usb", "model": null}])"));
  // Throws away the query of the JSON list, so that the check after --no-probe sees only what that
  // run sent.
  TakeCommands(1);

  const Outcome unprobed = Run({"list", "--no-probe"});
  EXPECT_EQ(unprobed.out,
            "/dev/usb/lp0\tdirect-usb\t\n"
            "/dev/ttyUSB0\tserial\t\n"
            "ORV USB0\tvendor-usb\t\n"
            "ORV USB2\tvendor-usb\t\n");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>());
}

// The same refusal ends status with exit status 1, but list still succeeds, with the reason on
// standard error and no row for the device.
TEST_F(CtlOnLinuxDevices, RefusedDeviceEndsWithThePermissionHelp) {
  const std::string connection = Attach(Transport::DirectUsb);
  System().tree.refused.insert("/dev/usb/lp0");

  const Outcome status = Run({"status", connection});
  EXPECT_EQ(status.status, 1) << status;
  // Only the first line is compared here; the permission help is looked for separately, wherever
  // it stands in the output.
  EXPECT_EQ(status.err.substr(0, status.err.find('\n')), "kolt2ctl: No Machine Connected");
  EXPECT_NE(status.err.find("kolt2ctl: Permission denied opening /dev/usb/lp0: install the udev "
                            "rule /usr/lib/udev/rules.d/70-kolt2.rules"),
            std::string::npos)
      << status;

  // The list goes on past a device it cannot open and says why, as the window's does.
  const Outcome list = Run({"list"});
  EXPECT_EQ(list.status, 0) << list;
  EXPECT_EQ(list.out, "");
  EXPECT_NE(list.err.find("kolt2ctl: Error Read Handle: Permission denied opening /dev/usb/lp0"),
            std::string::npos)
      << list;
  EXPECT_NE(list.err.find("kolt2ctl: Error Write Handle: "), std::string::npos) << list;
  // The device was never opened, so not even a connect query may have reached the machine.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>());
}

// Nothing is attached or plugged in, so each row fails for a reason of its own, and the message
// must name that reason.
TEST_F(CtlOnLinuxDevices, ConnectionsWithNoMachineBehindThemSayWhy) {
  struct Row {
    std::string connection;
    std::string detail;
  };
  // This file exists but is no terminal, which sets "is not a serial port" apart from "no such
  // serial port" for a path that is absent.
  System().root.MakeFile("/plain-file");
  const Row rows[] = {
      {"/dev/usb/lp3", "kolt2ctl: /dev/usb/lp3: no USB printer-class device of that name."},
      {"ORV USB 1", "kolt2ctl: ORV USB1: the maker's USB interface finds no cutter at index 1."},
      {System().root.Path() + "/no-such-tty", "kolt2ctl: " + System().root.Path() +
                                                  "/no-such-tty: no such "
                                                  "serial port."},
      {System().root.Path() + "/plain-file",
       "kolt2ctl: " + System().root.Path() + "/plain-file is not a serial port."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.connection);
    const Outcome outcome = Run({"status", row.connection});
    EXPECT_EQ(outcome.status, 1) << outcome;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // headline, then the detail, with further text allowed after them.
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: No Machine Connected\n" + row.detail, 0), 0u) << outcome;
  }
}

}  // namespace
}  // namespace kolt2::test
