// The simulated cutter that kolt2ctl, run as a program, reaches, and where that program is. One
// back-end per system:
//  * Linux (program_cutter_posix.cpp): the simulator on a pty, the serial port;
//  * Windows (program_cutter_win32.cpp): the simulator at the far end of the null-modem cable
//    (the program's COM port), and the stand-in CUTUSB.DLL beside kolt2ctl.exe, whose cutter
//    lives in the program and keeps its state in a file between runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "tests/ctl/ctl_fixture.h"

namespace kolt2::test {

// The transports a program on this system reaches a cutter over.
std::vector<Transport> ProgramTransports();

// kolt2ctl's path, as RunProgram takes it.
std::string Kolt2ctlProgram();

class ProgramCutter {
 public:
  // A cutter in `state` behind a connection of `transport` (one of ProgramTransports()).
  ProgramCutter(Transport transport, const sim::MachineState& state);
  ~ProgramCutter();
  ProgramCutter(const ProgramCutter&) = delete;
  ProgramCutter& operator=(const ProgramCutter&) = delete;

  // What CONNECTION is, and the changes to the environment the program needs (RunProgram's).
  const std::string& Connection() const;
  std::vector<std::string> Environment() const;

  // Every reply of the cutter gets this fault from now on.
  void SetFault(sim::Fault fault);

  // The cutter's force setting now.
  std::int64_t ForceGrams() const;
  // The commands the cutter received so far, as sim::Printable writes them.
  std::vector<std::string> Commands() const;
  // The simulator, where it runs in the test process (behind a serial port); null otherwise.
  const sim::Machine* Machine() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kolt2::test
