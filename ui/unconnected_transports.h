// Transports that reach nothing: a serial port that is never open and a vendor USB library that
// finds no device. The window talks through these until it is given real ones, so every
// exchange path behaves as with no machine attached (writes go nowhere, queries get no reply).
#pragma once

#include <cstdint>

#include "exchange/transport.h"

namespace kolt2::ui {

class ClosedSerialPort final : public SerialPort {
 public:
  bool Enabled() const override { return false; }
  std::int32_t Write(const void*, std::uint32_t) override { return -1; }
  std::int32_t InQueCount() override { return -1; }
  std::int32_t Read(void*, std::uint32_t) override { return -1; }
};

class NoVendorUsb final : public VendorUsb {
 public:
  std::int32_t VendorUsbOpen(std::int32_t) override { return -1; }
  std::int32_t VendorUsbClose(std::int32_t) override { return -1; }
  std::int32_t VendorUsbWrite(std::int32_t, const std::uint8_t*, std::int32_t) override {
    return -1;
  }
  std::int32_t VendorUsbPoll(std::int32_t, std::int32_t*) override { return -1; }
  std::int32_t VendorUsbRead(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t*) override {
    return -1;
  }
};

}  // namespace kolt2::ui
