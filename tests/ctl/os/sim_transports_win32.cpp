/*
 * Serves one machine through a cable's serial port and a named pipe, each made at first use. The
 * device system consults the lists the tests fill before it falls back on SetupDiDevices, and
 * opens the pipe in place of a listed interface path.
 */
#include "tests/ctl/os/sim_transports_win32.h"

#include <algorithm>

#include "ctl/text.h"
#include "tests/ctl/os/cable_server_win32.h"

namespace kolt2::test {

// With nothing listed this is an empty list, not nullopt.
std::optional<std::vector<os::PrinterInterface>> ListedDevices::PrinterInterfaces() const {
  std::vector<os::PrinterInterface> listed;
  for (const Printer& printer : printers) listed.push_back(printer.info);
  return listed;
}

std::vector<std::string> ListedDevices::SerialPorts() const {
  // A list that is set but empty hides the system's ports too.
  return serialPorts ? *serialPorts : SetupDiDevices::SerialPorts();
}

ListedDevices::Opened ListedDevices::Open(const std::string& path, std::string_view suffix) const {
  // Refusals win over listed printers, and their paths must match in case as well.
  const auto refusal = refused.find(path);
  if (refusal != refused.end()) {
    Opened none;
    none.error = refusal->second;
    return none;
  }
  // The system opens an interface path whatever its case.
  for (const Printer& printer : printers)
    if (ctl::EqualsIgnoringCase(printer.info.path, path))
      return SetupDiDevices::Open(printer.opens, suffix);
  return SetupDiDevices::Open(path, suffix);
}

SimTransports::Impl::Impl(sim::Machine& m) : machine(m) {}
// Defined here because the header only declares CableServer, and unique_ptr needs the complete
// type to delete it.
SimTransports::Impl::~Impl() = default;

SimTransports::SimTransports(sim::Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}

SimTransports::~SimTransports() {
  impl_->cable.reset();
  if (impl_->pipe) impl_->pipe->Stop();
}

const os::DeviceSystem& SimTransports::Devices() const {
  return impl_->devices;
}

std::string SimTransports::SerialConnection() {
  if (!impl_->cable) impl_->cable = std::make_unique<CableServer>(impl_->machine);
  return impl_->cable->PortPath();
}

std::string SimTransports::DirectUsbConnection() {
  // The guard keeps a second call from listing the device twice.
  if (!impl_->pipe) {
    impl_->pipe.emplace(impl_->machine);
    impl_->devices.printers.push_back(
        {{std::string(kSimulatedInterfacePath), "7c2a", "0001", 1}, impl_->pipe->PipePath()});
  }
  return std::string(kSimulatedInterfacePath);
}

void SimTransports::SetFault(bool direct, sim::Fault fault, int replies, int after) {
  if (direct) {
    // Called for its effect: it makes the pipe if no test step has yet, so the next line has one
    // to use.
    DirectUsbConnection();
    impl_->pipe->SetFault(fault, replies, after);
  } else {
    SerialConnection();
    impl_->cable->SetFault(fault, replies, after);
  }
}

void SimTransports::HangUpSerial() {
  // With no port opened there is no line to take down, and none is made for it.
  if (impl_->cable) impl_->cable->HangUp();
}

}  // namespace kolt2::test
