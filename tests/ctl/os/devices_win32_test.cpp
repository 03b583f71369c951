// kolt2ctl and Windows's devices: the list as the window's, a printer-class device the system
// refuses, connections with no machine behind them, and an interface path typed in other case.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "tests/ctl/ctl_fixture.h"
#include "tests/ctl/os/sim_transports_win32.h"

namespace kolt2::test {
namespace {

class CtlOnWindowsDevices : public CtlOnSimulator {
 protected:
  // Gives the tests the simulated device list, to set its serial ports and refusals.
  ListedDevices& Devices() { return transports_.System().devices; }
};

// Changes ASCII letters only, whatever the locale: "usb#vid_7c2a" becomes "USB#VID_7C2A", and
// digits and signs stay as they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TEST_F(CtlOnWindowsDevices, ListOffersWhatTheWindowsListOffers) {
  const std::string printer = Attach(Transport::DirectUsb);
  // COM3 is expected ahead of COM12, an order that sorting the names as text would turn round.
  Devices().serialPorts = std::vector<std::string>{"COM3", "COM12"};
  sim::Machine second;
  // machine_ now answers on both the printer-class path and vendor index 0, so the single query
  // expected below also shows that the vendor device was not probed.
  vendor_.PlugIn(0, machine_);
  vendor_.PlugIn(2, second);
  machine_.SetModel("Marten 24 QV");

  const Outcome plain = Run({"list"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out, printer +
                           "\tdirect-usb\tMarten 24 QV\n"
                           "COM3\tserial\t\n"
                           "COM12\tserial\t\n"
                           "ORV USB0\tvendor-usb\t\n"
                           "ORV USB2\tvendor-usb\t\n");
  EXPECT_EQ(TakeCommands(1), std::vector<std::string>({"\x1B.R4:"}));

  // What the list shows is what CONNECTION takes, in any case.
  for (const std::string& typed : {printer, Upper(printer)}) {
    // Opens the device by the path as listed and again in capitals; both must reach the same
    // machine, which the model line proves.
    const Outcome status = Run({"status", typed});
    EXPECT_EQ(status.status, 0) << status;
    EXPECT_NE(status.out.find("\nmodel: Marten 24 QV\n"), std::string::npos) << status;
  }
}

TEST_F(CtlOnWindowsDevices, RefusedDeviceEndsWithWhatWindowsSaid) {
  const std::string connection = Attach(Transport::DirectUsb);
  // The refusal is stored under the very path that Attach returned, so only that device is
  // affected.
  Devices().refused[connection] = DeviceError::PermissionDenied;

  const Outcome status = Run({"status", connection});
  EXPECT_EQ(status.status, 1) << status;
  // A prefix check that ends with the connection, leaving open what the message says after it.
  EXPECT_EQ(
      status.err.rfind(
          "kolt2ctl: No Machine Connected\nkolt2ctl: Windows refused access to " + connection, 0),
      0u)
      << status;

  const Outcome list = Run({"list"});
  EXPECT_EQ(list.status, 0) << list;
  // A refused device gets no row at all, not one with an empty model; the reason goes to standard
  // error and the exit status stays 0.
  EXPECT_EQ(list.out.find("direct-usb"), std::string::npos) << list;
  EXPECT_NE(list.err.find("kolt2ctl: Error Read Handle: Windows refused access to " + connection),
            std::string::npos)
      << list;
  EXPECT_EQ(TakeCommands(), std::vector<std::string>());
}

TEST_F(CtlOnWindowsDevices, ConnectionsWithNoMachineBehindThemSayWhy) {
  // With one printer-class device present, the first row must fail because its name matches
  // nothing, not because the list is empty.
  Attach(Transport::DirectUsb);
  const std::string other =
      "\\\\?\\usb#vid_7c2a&pid_0001#other#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  struct Row {
    std::string connection;
    std::string detail;
  };
  const Row rows[] = {
      {other, "kolt2ctl: " + other + ": no USB printer-class device of that name."},
      {"ORV USB 1", "kolt2ctl: ORV USB1: the maker's USB interface finds no cutter at index 1."},
      {"COM250", "kolt2ctl: \\\\.\\COM250: no such serial port."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.connection);
    const Outcome outcome = Run({"status", row.connection});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.err.rfind("kolt2ctl: No Machine Connected\n" + row.detail, 0), 0u) << outcome;
  }
  // The attached machine must have heard nothing, which shows that no failed connection fell back
  // to the one device that is there.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>());
}

}  // namespace
}  // namespace kolt2::test
