#include "ctl/session.h"

#include <exception>

#include "connections/system_devices.h"
#include "connections/usb_if.h"
#include "connections/vendor_transport.h"
#include "ctl/errors.h"
#include "ctl/os/connection_forms.h"
#include "exchange/commands.h"
#include "exchange/status_display.h"
#include "serial/comm.h"

namespace kolt2::ctl {

namespace {

// The devices and the vendor library given in env, or the system's own.
struct Devices {
  explicit Devices(const SessionEnvironment& env) {
    system = env.devices;
    if (system == nullptr) {
      ownSystem = MakeSystemDevices();
      system = ownSystem.get();
    }
    vendor = env.vendor;
    if (vendor == nullptr) {
      ownVendor = MakeSystemVendorUsb();
      vendor = ownVendor.get();
    }
    usbIf = std::make_unique<CUsbIF>(*system);
  }

  std::unique_ptr<os::DeviceSystem> ownSystem;
  const os::DeviceSystem* system = nullptr;
  std::unique_ptr<VendorUsb> ownVendor;
  VendorUsb* vendor = nullptr;
  std::unique_ptr<CUsbIF> usbIf;
};

constexpr std::string_view kSeeList = " `kolt2ctl list` shows the connections this system offers.";

// Why a serial port showed no machine, when OpenConnection had nothing to say about it (it
// speaks only of a refused or busy port).
std::string SerialDetail(const os::DeviceSystem& devices, const std::string& path,
                         DeviceError error) {
  if (error == DeviceError::None)
    return path +
           " opened, but none of its modem lines (DSR, CTS, RING, RLSD) is on: check that the "
           "cutter is switched on and its cable is connected.";
  if (error == DeviceError::NotSerialPort) return path + " is not a serial port.";
  if (error == DeviceError::NotFound)
    return path + ": no such serial port." + std::string(kSeeList);
  return devices.DescribeOpenError(error, path, os::NodeKind::SerialPort).English();
}

// Runs one step of the exchange; what it raises is a failure of the machine or the connection.
template <typename Step>
auto OnMachine(Step&& step) {
  try {
    return step();
  } catch (const MachineFailure&) {
    throw;
  } catch (const std::exception& error) {
    throw MachineFailure(error.what());
  }
}

}  // namespace

std::vector<ListedConnection> ListConnections(const SessionEnvironment& env, bool probe,
                                              const ListFaultReport& report) {
  Devices devices(env);
  std::vector<ListedConnection> listed;
  if (probe) {
    const ProbeFaultReport probeReport = [&report](const ProbeFault& fault) {
      if (report) report(fault.message, fault.detail.English());
    };
    const std::vector<ConnectionEntry> entries =
        RefreshConnectionList(ConnectionSources{*devices.usbIf, *devices.vendor, nullptr},
                              probeReport, env.probeTiming, SleepPause);
    for (const ConnectionEntry& entry : entries) {
      if (entry.kind == ConnectionKind::DirectUsb) {
        listed.push_back(
            {std::string(devices.usbIf->Path(entry.deviceIndex)), entry.kind, entry.text});
      } else {
        listed.push_back({entry.text, entry.kind, std::nullopt});
      }
    }
    return listed;
  }
  const std::int32_t count = devices.usbIf->FindDevices();
  for (std::int32_t i = 0; i < count; ++i)
    listed.push_back({std::string(devices.usbIf->Path(i)), ConnectionKind::DirectUsb, {}});
  for (const ConnectionEntry& entry : SerialPortEntries(*devices.system))
    listed.push_back({entry.text, entry.kind, std::nullopt});
  for (const ConnectionEntry& entry : VendorUsbEntries(*devices.vendor))
    listed.push_back({entry.text, entry.kind, std::nullopt});
  return listed;
}

// Declaration order is destruction order reversed: the exchange's reader stops before the serial
// component and the adapters it reads through go away.
struct Session::Parts {
  explicit Parts(const SessionEnvironment& env)
      : environment(env), devices(env), exchange(env.exchangeTiming) {
    exchange.SetWireTrace(env.wireTrace);
  }

  SessionEnvironment environment;
  Devices devices;
  TComm comm;
  CommandExchange exchange;

  // Waits for the reply to the last query, within the exchange's bounds, and raises its failure.
  void AwaitLastReply() { exchange.AwaitReply(); }
};

Session::Session(const SessionEnvironment& environment)
    : parts_(std::make_unique<Parts>(environment)) {}

Session::~Session() = default;

void Session::Open(const ConnectionTarget& target) {
  Parts& p = *parts_;
  const os::DeviceSystem& system = *p.devices.system;
  CUsbIF& usbIf = *p.devices.usbIf;
  ConnectionChoice choice{target.text, -1};
  std::vector<ConnectionEntry> entries;
  if (target.kind == ConnectionKind::DirectUsb) {
    // The window's Connect opens the entry chosen in its list; here the entry is the device with
    // the path given, found as the list finds it but without asking it anything.
    const std::int32_t count = usbIf.FindDevices();
    for (std::int32_t i = 0; i < count; ++i) {
      if (ctl_os::SameDeviceName(usbIf.Path(i), target.text)) {
        entries.push_back({target.text, ConnectionKind::DirectUsb, i});
        choice.selectedIndex = 0;
        break;
      }
    }
    if (entries.empty())
      throw MachineFailure(
          std::string(kNoMachineConnected),
          target.text + ": no USB printer-class device of that name." + std::string(kSeeList));
  }

  OpenedConnection opened = OnMachine([&] {
    return OpenConnection(ConnectionParts{p.comm, p.exchange, usbIf, *p.devices.vendor},
                          target.kind, choice, entries, p.environment.openTiming, SleepPause);
  });
  p.exchange.Attach(std::move(opened.transport));
  // kolt2ctl speaks English: scripts read what it prints.
  std::string detail = opened.detail.English();
  switch (opened.outcome) {
    case OpenOutcome::Opened:
      break;
    case OpenOutcome::NoLiveModemLine:
      if (detail.empty()) detail = SerialDetail(system, target.text, p.comm.LastOpenError().reason);
      throw MachineFailure(std::string(kNoMachineConnected), detail);
    case OpenOutcome::NoDeviceChosen:
    case OpenOutcome::DeviceNotOpened:
      throw MachineFailure(std::string(kNoMachineConnected), detail);
  }
  // The maker's library reports a missing device only as an invalid handle, which queries would
  // find out only after the reply time-out.
  const auto* vendor = dynamic_cast<const VendorTransport*>(&p.exchange.Attached());
  if (target.kind == ConnectionKind::VendorUsb && (vendor == nullptr || vendor->Handle() == -1))
    throw MachineFailure(std::string(kNoMachineConnected),
                         target.text + ": the maker's USB interface finds no cutter at index " +
                             std::to_string(target.vendorIndex) + "." + std::string(kSeeList));
}

Reading Session::Read() {
  Parts& p = *parts_;
  return OnMachine([&] {
    for (const CommandCode query : kConnectQueryOrder) p.exchange.SendCommand(query);
    p.AwaitLastReply();
    Reading reading;
    reading.status = p.exchange.Status();
    if (HasMarkOffsetFeature(reading.status.ModelName)) {
      p.exchange.SendCommand(MarkOffsetQuery);
      p.AwaitLastReply();
      reading.status = p.exchange.Status();
      reading.markOffsetsRead = true;
    }
    return reading;
  });
}

void Session::WriteAll(TuningAction action, std::span<const std::string> commands) {
  CommandExchange& exchange = parts_->exchange;
  std::vector<WriteResult> results;
  for (const std::string& command : commands) results.push_back(exchange.WriteToMachine(command));
  if (auto message = WriteFailureMessage(action, results, exchange.Attached().Name()))
    throw MachineFailure(message->English());
}

void Session::Send(TuningAction action, std::uint32_t code, const std::string& text) {
  CommandExchange& exchange = parts_->exchange;
  const WriteResult result =
      OnMachine([&] { return exchange.SendCommand(code, [&text] { return text; }); });
  if (auto message = WriteFailureMessage(action, {&result, 1}, exchange.Attached().Name()))
    throw MachineFailure(message->English());
}

bool Session::ReadOnConnection(std::uint32_t code) const {
  return parts_->exchange.ReadOnConnection(code);
}

}  // namespace kolt2::ctl
