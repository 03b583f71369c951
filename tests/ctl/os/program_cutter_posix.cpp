/*
 * Holds the simulated machine and the pty server over it in the test process. The program opens
 * the pty's path as its serial port, while the test reads the force and the command log straight
 * from the machine, so no file or environment variable is involved.
 */
#include <algorithm>

#include "sim/os/pty_server.h"
#include "tests/ctl/os/program_cutter.h"

namespace kolt2::test {

std::vector<Transport> ProgramTransports() {
  return {Transport::Serial};
}

std::string Kolt2ctlProgram() {
  return KOLT2CTL_PROGRAM;
}

struct ProgramCutter::Impl {
  explicit Impl(const sim::MachineState& state) : machine(state) {}
  sim::Machine machine;
  // Declared after machine, which its initializer uses; members are destroyed in reverse, so the
  // server goes first.
  sim::PtyServer server{machine};
};

ProgramCutter::ProgramCutter(Transport /*only Serial*/, const sim::MachineState& state)
    : impl_(std::make_unique<Impl>(state)) {}

ProgramCutter::~ProgramCutter() = default;

const std::string& ProgramCutter::Connection() const {
  return impl_->server.SlavePath();
}

std::vector<std::string> ProgramCutter::Environment() const {
  return {};
}

void ProgramCutter::SetFault(sim::Fault fault) {
  impl_->server.SetFault(fault);
}

std::int64_t ProgramCutter::ForceGrams() const {
  return impl_->machine.State().settings.force_grams;
}

std::vector<std::string> ProgramCutter::Commands() const {
  std::vector<std::string> commands = impl_->machine.CommandLog();
  std::transform(commands.begin(), commands.end(), commands.begin(), sim::Printable);
  return commands;
}

const sim::Machine* ProgramCutter::Machine() const {
  return &impl_->machine;
}

}  // namespace kolt2::test
