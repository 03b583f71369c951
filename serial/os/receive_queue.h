// The input queue a serial back-end keeps for received bytes.
//
// Drivers report received data as a level ("bytes are readable"), while the component's
// kEvRxChar is an edge ("bytes were placed in the input queue"). A back-end therefore moves
// arriving bytes from the driver into this queue of a fixed size and reports the edge itself;
// whatever the queue cannot take stays with the driver, where flow control can hold the sender.
// The queue also carries out the per-byte options the drivers have no flag for: dropping zero
// bytes, replacing bytes received with an error, and spotting the event character.
//
// Portable; not synchronised (the back-end holds its lock around every call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolt2::serial_os {

struct ReceiveRules {
  // The driver marks line conditions in-band: 0xFF 0xFF is a 0xFF data byte, 0xFF 0x00 0x00 a
  // break, 0xFF 0x00 c the byte c received with a parity or framing error.
  bool marked_input = false;
  bool strip_null = false;      // drop received zero bytes
  bool replace_errors = false;  // queue error_char in place of a byte received with an error
  char error_char = 0;
  char event_char = 0;  // queuing this byte reports kEvRxFlag
};

struct ReceiveResult {
  std::uint32_t events = 0;  // kEvRxChar, kEvRxFlag, kEvBreak, kEvErr
  std::uint32_t errors = 0;  // kCeBreak, kCeRxParity (parity or framing), kCeRxOver
};

class ReceiveQueue {
 public:
  explicit ReceiveQueue(std::size_t capacity);

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return buffer_.size(); }
  std::size_t free() const { return capacity() - size_; }

  // Changes the capacity. Queued bytes are kept: the capacity never drops below size().
  void Resize(std::size_t capacity);

  // Processes n bytes as the driver delivered them. Bytes beyond the free room are dropped and
  // reported as kCeRxOver; a mark split across two calls is completed by the next call.
  ReceiveResult Push(const std::uint8_t* data, std::size_t n, const ReceiveRules& rules);

  // Moves up to n queued bytes, oldest first, to out. Returns how many.
  std::size_t Pop(void* out, std::size_t n);

  // Drops every queued byte and a partly received mark.
  void Clear();

 private:
  enum class Mark : std::uint8_t { kNone, kSawFF, kSawFF00 };

  void Put(std::uint8_t byte, const ReceiveRules& rules, ReceiveResult& result);

  std::vector<std::uint8_t> buffer_;
  std::size_t head_ = 0;  // index of the oldest byte
  std::size_t size_ = 0;
  Mark mark_ = Mark::kNone;
};

}  // namespace kolt2::serial_os
