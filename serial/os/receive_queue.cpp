/*
 * Decodes received bytes and stores them in a ring buffer, so that reading never shifts the bytes
 * that remain. Push runs each byte through the mark state, which outlives the call, and hands the
 * resulting data to Put, which filters, stores and records events. Pop copies out from the oldest
 * byte, and Resize relies on it to carry the contents over.
 */
#include "serial/os/receive_queue.h"

#include <algorithm>
#include <cstring>

#include "serial/os/comm_port.h"

namespace kolt2::serial_os {

ReceiveQueue::ReceiveQueue(std::size_t capacity) : buffer_(capacity) {}

void ReceiveQueue::Resize(std::size_t capacity) {
  std::vector<std::uint8_t> resized(std::max(capacity, size_));
  // Pop unwraps the ring into the new storage, so the oldest byte lands at index 0 and head_ can
  // restart there.
  const std::size_t kept = Pop(resized.data(), size_);
  buffer_ = std::move(resized);
  head_ = 0;
  size_ = kept;
}

void ReceiveQueue::Put(std::uint8_t byte, const ReceiveRules& rules, ReceiveResult& result) {
  // Tested before the room check, so a stripped zero never counts as an overrun, even when the
  // queue is full.
  if (byte == 0 && rules.strip_null) return;
  if (size_ == buffer_.size()) {
    result.errors |= kCeRxOver;
    return;
  }
  std::size_t tail = head_ + size_;
  // With capacity 8, head_ 6 and size_ 3, the tail 9 wraps to 1.
  if (tail >= buffer_.size()) tail -= buffer_.size();
  buffer_[tail] = byte;
  ++size_;
  result.events |= kEvRxChar;
  if (byte == static_cast<std::uint8_t>(rules.event_char)) result.events |= kEvRxFlag;
}

ReceiveResult ReceiveQueue::Push(const std::uint8_t* data, std::size_t n,
                                 const ReceiveRules& rules) {
  ReceiveResult result;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = data[i];
    if (!rules.marked_input) {
      // Marking was switched off in the middle of a mark: what was held back was plain data.
      if (mark_ != Mark::kNone) {
        // The held-back bytes go in ahead of the current one to keep arrival order.
        Put(0xFF, rules, result);
        if (mark_ == Mark::kSawFF00) Put(0x00, rules, result);
        mark_ = Mark::kNone;
      }
      Put(byte, rules, result);
      continue;
    }
    switch (mark_) {
      case Mark::kNone:
        if (byte == 0xFF) {
          mark_ = Mark::kSawFF;
        } else {
          Put(byte, rules, result);
        }
        break;
      case Mark::kSawFF:
        if (byte == 0x00) {
          mark_ = Mark::kSawFF00;
        } else {
          // 0xFF 0xFF is an escaped data byte; anything else cannot come from the driver, so
          // keep both bytes rather than lose one.
          Put(0xFF, rules, result);
          if (byte != 0xFF) Put(byte, rules, result);
          mark_ = Mark::kNone;
        }
        break;
      case Mark::kSawFF00:
        mark_ = Mark::kNone;
        if (byte == 0x00) {
          result.events |= kEvBreak;
          result.errors |= kCeBreak;
        } else {
          result.events |= kEvErr;
          result.errors |= kCeRxParity;
          // Either byte still passes through Put, so zero stripping, the overrun check and the
          // event character apply to it too.
          Put(rules.replace_errors ? static_cast<std::uint8_t>(rules.error_char) : byte, rules,
              result);
        }
        break;
    }
  }
  return result;
}

std::size_t ReceiveQueue::Pop(void* out, std::size_t n) {
  const std::size_t count = std::min(n, size_);
  if (count == 0) return 0;
  auto* dest = static_cast<std::uint8_t*>(out);
  // With capacity 8, head_ 6 and count 5, two bytes come from the end and three from the start,
  // leaving head_ at 3.
  const std::size_t first = std::min(count, buffer_.size() - head_);
  std::memcpy(dest, buffer_.data() + head_, first);
  if (count > first) std::memcpy(dest + first, buffer_.data(), count - first);
  head_ += count;
  if (head_ >= buffer_.size()) head_ -= buffer_.size();
  size_ -= count;
  if (size_ == 0) head_ = 0;
  return count;
}

void ReceiveQueue::Clear() {
  head_ = 0;
  size_ = 0;
  // A leftover mark would make the next byte pushed be taken as its continuation.
  mark_ = Mark::kNone;
}

}  // namespace kolt2::serial_os
