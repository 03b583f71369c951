/*
 * One pty, served by the simulator, stands for both the serial port and the printer-class device:
 * the first is its path, the second a fake device node linked to it. Faults and hang-ups therefore
 * reach both connections.
 */
#include "tests/ctl/os/sim_transports_posix.h"

namespace kolt2::test {

os::SysfsDevices::Opened RefusingTree::Open(const std::string& devicePath,
                                            std::string_view suffix) const {
  // Checked before the base class opens anything, so a path is refused even where its node exists
  // and works.
  if (refused.count(devicePath) != 0) {
    Opened none;
    none.error = DeviceError::PermissionDenied;
    return none;
  }
  return SysfsDevices::Open(devicePath, suffix);
}

sim::PtyServer& SimTransports::Impl::Server() {
  // Later calls must get the same pty, or paths already handed out would lead elsewhere.
  if (!server) server.emplace(machine);
  return *server;
}

SimTransports::SimTransports(sim::Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}

SimTransports::~SimTransports() {
  if (impl_->server) impl_->server->Stop();
}

const os::DeviceSystem& SimTransports::Devices() const {
  return impl_->tree;
}

std::string SimTransports::SerialConnection() {
  return impl_->Server().SlavePath();
}

std::string SimTransports::DirectUsbConnection() {
  impl_->root.AddUsbmisc("lp0", "7c2a", "0001", "1");
  impl_->root.LinkNode("/dev/usb/lp0", impl_->Server().SlavePath());
  return "/dev/usb/lp0";
}

void SimTransports::SetFault(bool /*direct: the one pty serves both*/, sim::Fault fault,
                             int replies, int after) {
  impl_->Server().SetFault(fault, replies, after);
}

void SimTransports::HangUpSerial() {
  impl_->Server().HangUp();
}

}  // namespace kolt2::test
