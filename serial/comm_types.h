// The serial component's enumerations and sets.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "serial/os/comm_port.h"

namespace kolt2 {

// Ordinal values from 0, one byte each.
enum TBaudRate : std::uint8_t {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000
};
enum TParity : std::uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TStopBits : std::uint8_t { sb10, sb15, sb20 };
enum TDataBits : std::uint8_t { da4, da5, da6, da7, da8 };
enum TFlowControl : std::uint8_t { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
enum TCommOption : std::uint8_t {
  coParityCheck,
  coDsrSensitivity,
  coIgnoreXOff,
  coErrorChar,
  coNullStrip
};
enum TCommEventType : std::uint8_t {
  evBreak,
  evCts,
  evDsr,
  evError,
  evRing,
  evRlsd,
  evRxChar,
  evRxFlag,
  evTxEmpty
};

// A set of members of an enumeration with Count members. Values outside the enumeration are
// never members.
template <typename E, unsigned Count>
class TSet {
  static_assert(Count <= 32);

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E member : members) Include(member);
  }
  static constexpr TSet All() {
    TSet all;
    all.bits_ = Count == 32 ? ~0u : (1u << Count) - 1;
    return all;
  }

  constexpr bool Contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr TSet& Include(E member) {
    bits_ |= Bit(member);
    return *this;
  }
  constexpr TSet& Exclude(E member) {
    bits_ &= ~Bit(member);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr std::uint32_t Bit(E member) {
    const auto ordinal = static_cast<unsigned>(member);
    return ordinal < Count ? 1u << ordinal : 0u;
  }
  std::uint32_t bits_ = 0;
};

using TCommOptions = TSet<TCommOption, 5>;
using TCommEventTypes = TSet<TCommEventType, 9>;

// Bits per second of a line rate; 0 for a value outside the enumeration.
std::uint32_t BitsPerSecond(TBaudRate rate);

// The port event bit of each event type (kEvBreak for evBreak, ...), and the sum over a set.
std::uint32_t EventBit(TCommEventType type);
std::uint32_t EventMaskOf(TCommEventTypes events);

}  // namespace kolt2
