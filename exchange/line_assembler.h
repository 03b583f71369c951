// Assembles reply lines from the bytes the reader takes off a transport.
//
// A carriage return ends a line and is not part of it. Bytes after it wait in the receive area
// and begin the next line. Both areas are fixed at 1024 bytes and never written past their end:
//  * The reader takes new bytes only as far as the receive area has room; the rest wait in the
//    transport for the next pass.
//  * A line is at most 1023 characters (the 1024th byte is its terminating zero). An overlong
//    line is cut there and handed over as it stands; what follows of it, up to its carriage
//    return, is dropped, so its tail is never taken for the reply to a later query.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolt2 {

class LineAssembler {
 public:
  static constexpr std::size_t kAreaSize = 1024;
  static constexpr std::size_t kMaxLine = kAreaSize - 1;

  // Room left in the receive area.
  std::size_t Room() const { return kAreaSize - count_; }
  // Appends up to Room() bytes to the receive area; returns how many were taken.
  std::size_t Feed(const std::uint8_t* data, std::size_t n);
  // Moves waiting bytes into the line until it is complete. Returns the line (without its
  // carriage return) once complete, and starts a new one.
  std::optional<std::string> NextLine();
  // Hands over the line assembled so far, complete or not, and starts a new one.
  std::string TakePartial();
  // The line assembled so far, left in place; valid until the assembler is next changed.
  std::string_view Partial() const { return {line_.data(), fill_}; }
  // True when the line NextLine returned last was cut at kMaxLine.
  bool LastLineCut() const { return lastCut_; }
  // Characters assembled into the current line.
  std::size_t Fill() const { return fill_; }
  bool HasWaitingBytes() const { return count_ != 0; }
  // Forgets the line, the waiting bytes and any overlong line being dropped.
  void Reset();

 private:
  std::array<char, kAreaSize> line_{};  // always zero-terminated within its 1024 bytes
  std::size_t fill_ = 0;
  std::array<std::uint8_t, kAreaSize> area_{};  // ring of waiting bytes
  std::size_t head_ = 0, count_ = 0;
  bool dropping_ = false;
  bool lastCut_ = false;
};

}  // namespace kolt2
