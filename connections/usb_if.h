// CUsbIF: the cutters that the system presents as USB printer-class interfaces, kept in fixed
// tables, and the handles opened on them.
//
// Every printer-class interface the system presents is listed and counted, whatever its vendor: a
// printer of another maker is probed like a cutter. The vendor test only decides whether the
// product id and port number are filled in.
//
// All of it runs on the window thread. The object holds no handles of its own: what OpenDevice
// returns belongs to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "connections/os/device_system.h"

namespace kolt2 {

class CUsbIF {
 public:
  static constexpr int kTableSize = 32;
  static constexpr std::size_t kPathSize = 256;  // characters of a path, its zero included
  static constexpr std::size_t kProductIdSize = 20;
  // The maker's vendor id as the device system reports it (lower-case hexadecimal).
  static constexpr std::string_view kVendorId = "7c2a";

  explicit CUsbIF(const os::DeviceSystem& devices);
  virtual ~CUsbIF() = default;
  CUsbIF(const CUsbIF&) = delete;
  CUsbIF& operator=(const CUsbIF&) = delete;

  // Refills the tables from the printer-class interfaces present now, in the device system's
  // order, and returns DeviceCount. Interfaces beyond the 32nd are not listed. Entries at
  // indexes from DeviceCount on keep what they held before. When the interface class cannot be
  // read at all, DeviceCount is 0 and the tables are left alone.
  std::int32_t FindDevices();

  // Opens the device at index (DeviceSystem::Open, with the suffix). An index outside
  // 0..DeviceCount-1 gives an invalid handle with DeviceError::NotFound. A second handle on the
  // same device comes from DeviceSystem::SecondHandle (see OpenReadWrite in connection_list.h).
  os::DeviceSystem::Opened OpenDevice(std::int32_t index, std::string_view suffix = {}) const;

  // The stored path at index as text (empty for an index outside the table).
  std::string_view Path(std::int32_t index) const;

  const os::DeviceSystem& Devices() const { return devices_; }

  // The tables. Read directly by the connection list; zero-filled at construction.
  std::array<std::array<char, kPathSize>, kTableSize> DevicePath{};
  std::array<std::array<char, kProductIdSize>, kTableSize> ProductId{};
  std::array<std::uint8_t, kTableSize> PortNumber{};
  std::int32_t DeviceCount = 0;

 private:
  const os::DeviceSystem& devices_;
};

}  // namespace kolt2
