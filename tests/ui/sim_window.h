// The real main window on the offscreen platform with the cutter simulator as its peer: over a
// pty used as a serial port, over the same pty standing in for a USB printer node of a fake
// device tree, or over the in-process vendor USB devices. Driven as a user drives it: typing,
// choosing from the drop-downs, clicking.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connections/os/sysfs_devices.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "sim/vendor_usb_sim.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/support/distinct_state.h"
#include "tests/ui/named_controls.h"
#include "ui/qt/main_window.h"

namespace kolt2::test {

// A device tree over a fake root that refuses chosen device paths as the system does for a user
// without access (EACCES).
class RefusingDeviceTree final : public os::SysfsDevices {
 public:
  explicit RefusingDeviceTree(const FakeRoot& root) : SysfsDevices(root.Path()) {}
  std::set<std::string> refused;
  Opened Open(const std::string& devicePath, std::string_view suffix = {}) const override;
};

class WindowOnSimulator : public ::testing::Test {
 protected:
  WindowOnSimulator();
  ~WindowOnSimulator() override;

  // Dependencies for a window on the fake device tree and the simulated vendor devices, with
  // messages collected and short waits where the length of the wait is not what is tested.
  ui::MainFormDependencies Dependencies();
  // (Re)creates the window, shown.
  void CreateForm(ui::MainFormDependencies deps);
  void CreateForm() { CreateForm(Dependencies()); }

  // The user replaces the list's text by typing.
  void TypeConnection(const QString& text) {
    TypeInto(List(*form_, "CBConnects")->lineEdit(), text);
  }
  // The user drops the list down (which rebuilds it) and clicks the entry with this text.
  // Returns false when the rebuilt list has no such entry.
  bool ChooseConnection(const QString& text) { return Choose(List(*form_, "CBConnects"), text); }
  // The user opens a list and clicks the item with this text.
  bool Choose(ui::DropDownList* list, const QString& text);
  // The user replaces an edit's text by typing.
  void TypeInto(QLineEdit* edit, const QString& text);
  // The items of the connection list as it shows them now.
  QStringList ConnectionItems() const;

  // Clicks a button as soon as it is enabled (Timer3 may still hold it), then waits until the
  // status display and the mark offsets, if they were asked for, are shown.
  void Press(QPushButton* button);
  // Connect, then the display, with each reply in before the step that shows it however long
  // the machine takes to answer (Press(BuConnect) keeps the window's own timing). Fails the test
  // when a message was shown.
  void Connect();
  void WaitForDisplay();

  // Waits until the machine has received at least this many commands since the last
  // TakeCommands, and a moment longer for any that follow them.
  void WaitForCommands(std::size_t atLeast);
  // The machine's commands since the last call (or since the start), in order, once at least
  // atLeast have arrived. Also forgets the pen moves.
  std::vector<std::string> TakeCommands(std::size_t atLeast = 0);

  // The pty that serves machine_, opened on first use. A test that does not use it has none:
  // once a pty number is ours, any process that still holds a path with that number (one whose
  // own pty it was) can write into it, and an unused pty would let such a stranger's bytes
  // reach the machine and be counted as the window's.
  sim::PtyServer& Server();

  sim::Machine machine_;
  FakeRoot root_;
  RefusingDeviceTree tree_{root_};
  sim::VendorUsbSim vendorUsb_;
  std::vector<QString> messages_;
  std::unique_ptr<ui::MainWindow> form_;

 private:
  std::optional<sim::PtyServer> server_;
};

}  // namespace kolt2::test
