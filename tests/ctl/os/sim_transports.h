// The system's side of the kolt2ctl tests: the device system kolt2ctl is given, and the simulated
// cutter behind a serial port and behind a USB printer-class device, each as real as the system
// allows. The test list is the same on every system; only this differs.
//  * Linux (sim_transports_posix.cpp): a pty served by the simulator is the serial port; a fake
//    device tree lists /dev/usb/lp0, a link to that pty.
//  * Windows (sim_transports_win32.cpp): a COM port that wine maps onto a pty, whose far end the
//    test process holds through the null-modem cable (tests/wine/com_cable.py, which must start
//    the test program) and serves with the simulator; the system's device system, except that
//    it lists one printer-class interface, opened as the simulator's named pipe.
// The vendor USB devices are the simulator's own, the same everywhere (ctl_fixture.h).
#pragma once

#include <memory>
#include <string>

#include "connections/os/device_system.h"
#include "sim/faults.h"
#include "sim/machine.h"

namespace kolt2::test {

class SimTransports {
 public:
  // machine must outlive the object.
  explicit SimTransports(sim::Machine& machine);
  ~SimTransports();
  SimTransports(const SimTransports&) = delete;
  SimTransports& operator=(const SimTransports&) = delete;

  // What kolt2ctl is to take for the system's devices.
  const os::DeviceSystem& Devices() const;

  // The CONNECTION of the machine on a serial port, served from the first call on. A test that
  // never calls it has no port: a line nobody serves could take bytes meant for another.
  std::string SerialConnection();
  // The CONNECTION of the machine as a USB printer-class device, listed from this call on.
  std::string DirectUsbConnection();

  // The replies of the machine over the serial port (direct: false) or the printer-class device
  // get this fault.
  void SetFault(bool direct, sim::Fault fault, int replies, int after);
  // Takes the serial line down, as a pulled cable: may be called from any thread.
  void HangUpSerial();

  // What each system keeps: its back-end's header (sim_transports_<os>.h) says, for the tests of
  // that system alone.
  struct Impl;
  Impl& System() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kolt2::test
