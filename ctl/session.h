// kolt2ctl's one way to a machine: opening a connection as the window's "Connect" does, the same
// queries, waits for their replies, and the writes of the tuning commands; and the connection
// list. Everything that touches the exchange, the opening of connections or the connection list
// is here and nowhere else in kolt2ctl.
//
// A Session lives for one command, on one thread. Every wait it makes has the exchange's bounds:
// a machine that does not answer ends a read after the reply time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/os/device_system.h"
#include "ctl/connection_target.h"
#include "exchange/exchange.h"
#include "exchange/machine_status.h"
#include "tuning/write_checks.h"

namespace kolt2::ctl {

// What a session is built on. Everything left empty is the real thing: the system's own devices
// and vendor USB library (connections/system_devices.h), the exchange's own timing. Anything given
// must outlive the session.
struct SessionEnvironment {
  const os::DeviceSystem* devices = nullptr;
  VendorUsb* vendor = nullptr;
  ExchangeTiming exchangeTiming{};
  OpenTiming openTiming{};
  ProbeTiming probeTiming{};
  // Told every write and reply line of the session's exchange (kolt2ctl --trace); none if null.
  WireTrace* wireTrace = nullptr;
};

// One connection as the window's list offers it.
struct ListedConnection {
  std::string connection;  // what CONNECTION takes: a device path, or "ORV USB<N>"
  ConnectionKind kind = ConnectionKind::SerialPort;
  // The model name a direct USB device gave when it was asked (may be empty); nothing for the
  // other kinds, and for direct USB devices that were not asked.
  std::optional<std::string> model;
};

// A device the list could not open: the window's message ("Error Read Handle", "Error Write
// Handle") and what the system said.
using ListFaultReport = std::function<void(std::string_view message, std::string_view detail)>;

// The window's list: direct USB devices, serial ports, vendor USB devices. With probe, each
// direct USB device is asked for its identity, as the window's list does each time it drops down,
// and one whose write handle does not open is left out. Without, the direct USB devices are
// listed unopened, with no model.
std::vector<ListedConnection> ListConnections(const SessionEnvironment& environment, bool probe,
                                              const ListFaultReport& report);

// What one Connect read.
struct Reading {
  MachineStatus status;
  bool markOffsetsRead = false;  // the model has the sensor, and its offsets were read
};

class Session {
 public:
  explicit Session(const SessionEnvironment& environment);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the connection as "Connect" does. Raises MachineFailure with "No Machine Connected"
  // and a line that says why, when it did not open or (over serial) no modem line is on.
  void Open(const ConnectionTarget& target);

  // The queries of a Connect, each sent once the reply before it was parsed: hard clip, settings,
  // scale, identity, and on models with the mark sensor the mark offsets. Waits for every reply.
  // Raises MachineFailure with the exchange's message when one did not come in time, did not
  // parse or was too long. The values are those of this connection only: nothing is carried
  // over from an earlier read.
  Reading Read();

  // The commands of one action, each in a write of its own, as the tuning handlers write them:
  // every one is attempted, in order, whatever became of the one before. Then, when any did not
  // go through, raises MachineFailure with the window's message for the action.
  void WriteAll(TuningAction action, std::span<const std::string> commands);
  // The test square (code 4) or the calibration (code 5): written as SendCommand writes them,
  // after any outstanding reply. Raises MachineFailure as WriteAll does.
  void Send(TuningAction action, std::uint32_t code, const std::string& text);

  // True when the reply to query `code` was parsed without error on this connection (see
  // CommandExchange::ReadOnConnection).
  bool ReadOnConnection(std::uint32_t code) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kolt2::ctl
