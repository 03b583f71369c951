#include "connections/vendor_transport.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kolt2 {

namespace {

// Draining is bounded, so a device that floods cannot hold the window thread.
constexpr int kDrainReads = 64;

}  // namespace

VendorTransport::VendorTransport(VendorUsb& library, std::int32_t handle, std::string name)
    : library_(library), handle_(handle), name_(std::move(name)) {}

VendorTransport::~VendorTransport() {
  if (handle_ != -1) library_.VendorUsbClose(handle_);
}

WriteResult VendorTransport::Write(std::span<const std::uint8_t> bytes) {
  if (handle_ == -1) return WriteResult::NoConnection();
  if (bytes.empty()) return WriteResult::Of(0, 0, WriteError::None);
  // One command is a few bytes; the library counts in 32 bits.
  const auto count = static_cast<std::int32_t>(std::min<std::size_t>(
      bytes.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  // Libraries differ in what a write that worked returns (the byte count, 0, 1), so only a
  // negative result says it failed, and does not say why.
  if (library_.VendorUsbWrite(handle_, bytes.data(), count) < 0)
    return WriteResult::Of(bytes.size(), 0, WriteError::Other);
  return WriteResult::Of(bytes.size(), static_cast<std::size_t>(count), WriteError::Other);
}

PassResult VendorTransport::ReadPass(LineAssembler& line, PassWait& wait) {
  if (wait.Wait() == PassWait::Woken::Cancelled) return PassResult::Nothing;
  std::int32_t out = 0;
  if (library_.VendorUsbPoll(handle_, &out) < 0) return PassResult::Nothing;
  std::array<std::uint8_t, VendorUsb::kReadCapacity> buffer{};
  const auto capacity =
      static_cast<std::int32_t>(std::min<std::size_t>(buffer.size(), line.Room()));
  if (capacity == 0) return PassResult::Nothing;
  std::int32_t count = 0;
  if (library_.VendorUsbRead(handle_, buffer.data(), capacity, &count) < 0)
    return PassResult::Failed;
  count = std::clamp(count, 0, capacity);
  if (count == 0) return PassResult::Nothing;
  line.Feed(buffer.data(), static_cast<std::size_t>(count));
  return PassResult::Bytes;
}

Drained VendorTransport::Drain() {
  Drained drained;
  std::array<std::uint8_t, VendorUsb::kReadCapacity> sink{};
  std::int32_t out = 0;
  for (int i = 0; i < kDrainReads && library_.VendorUsbPoll(handle_, &out) >= 0; ++i) {
    std::int32_t count = 0;
    if (library_.VendorUsbRead(handle_, sink.data(), VendorUsb::kReadCapacity, &count) < 0) break;
    count = std::clamp(count, 0, VendorUsb::kReadCapacity);
    if (count == 0) continue;
    ++drained.reads;
    if (std::find(sink.begin(), sink.begin() + count, '\r') != sink.begin() + count)
      drained.carriageReturn = true;
  }
  return drained;
}

}  // namespace kolt2
