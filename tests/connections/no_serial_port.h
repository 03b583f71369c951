// The exchange's serial seam, for tests that do not talk over a serial port.
#pragma once

#include <cstdint>

#include "exchange/transport.h"

namespace kolt2::test {

class NoSerialPort : public SerialPort {
 public:
  bool Enabled() const override { return false; }
  std::int32_t Write(const void*, std::uint32_t) override { return -1; }
  std::int32_t InQueCount() override { return -1; }
  std::int32_t Read(void*, std::uint32_t) override { return -1; }
};

}  // namespace kolt2::test
