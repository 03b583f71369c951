// What the Linux back-end of sim_transports.h holds, for the tests of Linux's own devices.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "connections/os/sysfs_devices.h"
#include "sim/os/pty_server.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/ctl/os/sim_transports.h"

namespace kolt2::test {

// A device tree over a fake root that refuses chosen device paths as the system does for a user
// without access (EACCES).
class RefusingTree final : public os::SysfsDevices {
 public:
  explicit RefusingTree(const FakeRoot& root) : SysfsDevices(root.Path()) {}
  std::set<std::string> refused;
  Opened Open(const std::string& devicePath, std::string_view suffix = {}) const override;
};

struct SimTransports::Impl {
  explicit Impl(sim::Machine& m) : machine(m) {}
  // The pty that serves the machine, opened on first use.
  sim::PtyServer& Server();

  sim::Machine& machine;
  FakeRoot root;
  RefusingTree tree{root};
  std::optional<sim::PtyServer> server;
};

}  // namespace kolt2::test
