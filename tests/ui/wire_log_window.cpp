// ui_wire_log_window CUTTER: the window in a process of its own, started as the kolt2 program
// starts it, connects once to the cutter on the serial port CUTTER, prints the model name the
// display shows and exits 0 once the display (mark offsets included) is filled; 1 when it is not
// within 5 s or a message box came up. What it logs comes only from its environment, as for any
// Qt program: wire_log_test runs it with and without QT_LOGGING_RULES.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "connections/os/sysfs_devices.h"
#include "sim/vendor_usb_sim.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/ui/named_controls.h"
#include "ui/qt/main_window.h"

int main(int argc, char** argv) {
  using namespace kolt2::test;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_wire_log_window CUTTER\n");
    return 2;
  }
  // No device of the system's own plays a part: an empty device tree, no vendor USB device.
  const kolt2::test::FakeRoot root;
  const kolt2::os::SysfsDevices tree(root.Path());
  kolt2::sim::VendorUsbSim vendor;
  kolt2::ui::MainFormDependencies deps;
  deps.devices = &tree;
  deps.vendor = &vendor;
  int messages = 0;
  deps.showMessage = [&messages](QWidget*, const QString& text, kolt2::ui::MessageKind) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };

  kolt2::ui::MainWindow form(deps);
  form.show();
  QTest::keyClicks(List(form, "CBConnects")->lineEdit(), QString::fromLocal8Bit(argv[1]));
  QTest::mouseClick(Button(form, "BuConnect"), Qt::LeftButton);
  const bool shown = QTest::qWaitFor(
      [&] {
        return messages > 0 ||
               (!Timer(form, "Timer1")->Enabled() && !Timer(form, "Timer2")->Enabled() &&
                !form.Exchange().AwaitingReply());
      },
      5000);
  if (!shown || messages > 0) return 1;
  std::printf("%s\n", qPrintable(Label(form, "LaMName")->Caption()));
  return 0;
}
