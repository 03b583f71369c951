// What the Windows back-end of sim_transports.h holds, for the tests of Windows's own devices.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/os/setupdi_devices.h"
#include "sim/os/pipe_server_win32.h"
#include "tests/ctl/os/sim_transports.h"

namespace kolt2::test {

class CableServer;

// The system's device system, except that its printer-class interfaces are the ones listed here
// (wine presents none), each opened as the name it stands for, and that the serial ports are the
// test's own when it gives some.
class ListedDevices final : public os::SetupDiDevices {
 public:
  struct Printer {
    os::PrinterInterface info;
    std::string opens;  // the name opened in its place: a simulator's pipe
  };
  std::vector<Printer> printers;
  std::optional<std::vector<std::string>> serialPorts;
  // Open of these interface paths fails with this error, before anything is opened.
  std::map<std::string, DeviceError> refused;

  std::optional<std::vector<os::PrinterInterface>> PrinterInterfaces() const override;
  std::vector<std::string> SerialPorts() const override;
  Opened Open(const std::string& path, std::string_view suffix = {}) const override;
};

// The interface path the simulated printer-class device is listed under.
inline constexpr std::string_view kSimulatedInterfacePath =
    "\\\\?\\usb#vid_7c2a&pid_0001#kolt2sim0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct SimTransports::Impl {
  explicit Impl(sim::Machine& m);
  ~Impl();

  sim::Machine& machine;
  ListedDevices devices;
  std::optional<sim::PipeServer> pipe;
  std::unique_ptr<CableServer> cable;
};

}  // namespace kolt2::test
