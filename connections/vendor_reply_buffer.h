// The receive side of one vendor USB handle: what a bulk IN transfer brought, handed out by
// reads of at most VendorUsb::kReadCapacity bytes.
//
// Not thread-safe by itself; the owner holds its read lock around every call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "connections/vendor_usb.h"

namespace kolt2 {

class VendorReplyBuffer {
 public:
  // One bulk IN transfer: a multiple of every bulk packet size up to SuperSpeed's 1024, so a
  // device can never send more than we asked for (libusb would report an overflow).
  static constexpr std::int32_t kTransferSize = 1024;

  // Bytes waiting to be read.
  std::int32_t Buffered() const { return size_; }

  // When nothing is buffered, runs one transfer: transfer(data, kTransferSize) returns the bytes
  // it stored (0 or negative: none). Returns the bytes buffered afterwards, or -1 when there are
  // none.
  template <typename Transfer>
  std::int32_t Poll(Transfer&& transfer) {
    if (size_ == 0) {
      const std::int32_t got = transfer(data_.data(), kTransferSize);
      start_ = 0;
      size_ = std::clamp<std::int32_t>(got, 0, kTransferSize);
    }
    return size_ > 0 ? size_ : -1;
  }

  // Moves up to min(capacity, kReadCapacity) buffered bytes to out and stores their number in
  // *count, which is also returned; -1 when nothing is buffered or the arguments are unusable.
  std::int32_t Take(std::uint8_t* out, std::int32_t capacity, std::int32_t* count) {
    if (out == nullptr || count == nullptr || capacity <= 0 || size_ == 0) return -1;
    const std::int32_t n = std::min({capacity, VendorUsb::kReadCapacity, size_});
    std::memcpy(out, data_.data() + start_, static_cast<std::size_t>(n));
    start_ += n;
    size_ -= n;
    *count = n;
    return n;
  }

  void Clear() { start_ = size_ = 0; }

 private:
  std::array<std::uint8_t, kTransferSize> data_{};
  std::int32_t start_ = 0;
  std::int32_t size_ = 0;
};

}  // namespace kolt2
