/*
 * Runs USB devices in memory: a write drives the machine at once, its replies are cut into timed
 * chunks and queued, and polls and reads take them from the head of that queue once the clock
 * reaches their ready time. A handle is just a number mapped to a device index and a plug-in
 * generation, and write, poll and read look it up again on each call. One mutex guards all of this
 * state, and the private helpers expect it to be held. A due hang-up is carried out lazily, by the
 * poll or read that finds it.
 */
#include "sim/vendor_usb_sim.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace kolt2::sim {
namespace {

// A real library keeps a small handle table; so does this one, so a tool that leaks handles
// runs into -1 here as it would there.
constexpr std::size_t kMaxOpenHandles = 64;

}  // namespace

VendorUsbSim::VendorUsbSim(NowFunction now) : now_(std::move(now)) {}

void VendorUsbSim::PlugIn(int index, Machine& machine, LineEnd line_end, FaultTimings timings) {
  if (index < 0 || index >= kMaxDevices) return;
  MutexLock lock(mutex_);
  Device& device = devices_[static_cast<std::size_t>(index)];
  device.machine = &machine;
  // A new shaper starts without the faults set on the old one, so SetFault has to come after
  // PlugIn.
  device.shaper = std::make_unique<ReplyShaper>(line_end, timings);
  device.pending.clear();
  device.pending_bytes = 0;
  device.generation = next_generation_++;
}

void VendorUsbSim::Unplug(int index) {
  if (index < 0 || index >= kMaxDevices) return;
  MutexLock lock(mutex_);
  Device& device = devices_[static_cast<std::size_t>(index)];
  // The handles stay in the table until they are closed. A later plug-in brings a new generation,
  // so they do not come back to life with it.
  device.machine = nullptr;
  device.pending.clear();
  device.pending_bytes = 0;
}

bool VendorUsbSim::IsPluggedIn(int index) const {
  if (index < 0 || index >= kMaxDevices) return false;
  MutexLock lock(mutex_);
  return devices_[static_cast<std::size_t>(index)].machine != nullptr;
}

void VendorUsbSim::SetFault(int index, Fault fault, int replies) {
  if (index < 0 || index >= kMaxDevices) return;
  MutexLock lock(mutex_);
  Device& device = devices_[static_cast<std::size_t>(index)];
  if (device.shaper) device.shaper->SetFault(fault, replies);
}

void VendorUsbSim::SetLineEnd(int index, LineEnd line_end) {
  if (index < 0 || index >= kMaxDevices) return;
  MutexLock lock(mutex_);
  Device& device = devices_[static_cast<std::size_t>(index)];
  if (device.shaper) device.shaper->SetLineEnd(line_end);
}

std::int32_t VendorUsbSim::VendorUsbOpen(std::int32_t deviceIndex) {
  if (deviceIndex < 0 || deviceIndex >= kMaxDevices) return -1;
  MutexLock lock(mutex_);
  const Device& device = devices_[static_cast<std::size_t>(deviceIndex)];
  if (device.machine == nullptr || handles_.size() >= kMaxOpenHandles) return -1;
  // After the counter wraps to 1 it can meet numbers still open. The size check above leaves at
  // most 63 of them, so the search ends.
  while (handles_.count(next_handle_) != 0 || next_handle_ <= 0) {
    next_handle_ = next_handle_ == std::numeric_limits<std::int32_t>::max() ? 1 : next_handle_ + 1;
  }
  const std::int32_t handle = next_handle_;
  // Moving on even after a close keeps a stale handle from soon naming someone else's device.
  next_handle_ = handle == std::numeric_limits<std::int32_t>::max() ? 1 : handle + 1;
  handles_[handle] = OpenHandle{deviceIndex, device.generation};
  return handle;
}

std::int32_t VendorUsbSim::VendorUsbClose(std::int32_t handle) {
  MutexLock lock(mutex_);
  // A handle whose device has gone can still be released; only unknown handles fail.
  return handles_.erase(handle) == 1 ? 0 : -1;
}

VendorUsbSim::Device* VendorUsbSim::Resolve(std::int32_t handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  Device& device = devices_[static_cast<std::size_t>(found->second.index)];
  // The index alone would let a handle from before a replug reach the new device.
  if (device.machine == nullptr || device.generation != found->second.generation) return nullptr;
  return &device;
}

bool VendorUsbSim::HeadReady(Device& device) {
  if (device.pending.empty() || device.pending.front().ready > now_()) return false;
  const TimedChunk& head = device.pending.front();
  // VendorUsbRead leaves a fully read hang-up chunk at the head for this test. One without bytes
  // counts as read as soon as it is ready.
  if (head.hang_up_after && head.taken == head.bytes.size()) {
    // Everything before the hang-up has been read: the device drops off the bus.
    device.machine = nullptr;
    // This destroys the chunk that head refers to, so head must not be used below.
    device.pending.clear();
    device.pending_bytes = 0;
    return false;
  }
  return true;
}

std::int32_t VendorUsbSim::VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                                          std::int32_t count) {
  if (count < 0 || (bytes == nullptr && count > 0)) return -1;
  MutexLock lock(mutex_);
  Device* device = Resolve(handle);
  if (device == nullptr) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes),
                              static_cast<std::size_t>(count));
  const auto now = now_();
  for (const std::string& reply : device->machine->Receive(text)) {
    for (Chunk& chunk : device->shaper->Shape(reply)) {
      // The chunk that would pass the limit and the rest of its reply are dropped, yet the write
      // still reports the full count.
      if (device->pending_bytes + chunk.bytes.size() > kMaxPendingBytes) break;
      // A chunk is ready its delay after the chunk before it, and never before it was made.
      const auto after = device->pending.empty() ? now : device->pending.back().ready;
      // The size is added before the bytes are moved out on the next line.
      device->pending_bytes += chunk.bytes.size();
      // Delays of 50 and 20 ms on an empty queue at time 0 give 50 and 70. If the last chunk was
      // ready at 30 and it is now 100, a delay of 20 gives 120.
      device->pending.push_back(TimedChunk{std::max(after, now) + chunk.delay,
                                           std::move(chunk.bytes), 0, chunk.hang_up_after});
    }
  }
  return count;
}

std::int32_t VendorUsbSim::VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) {
  MutexLock lock(mutex_);
  Device* device = Resolve(handle);
  if (device == nullptr || !HeadReady(*device)) return -1;
  if (outValue != nullptr) {
    const TimedChunk& head = device->pending.front();
    const std::size_t left = head.bytes.size() - head.taken;
    *outValue = static_cast<std::int32_t>(
        std::min<std::size_t>(left, std::numeric_limits<std::int32_t>::max()));
  }
  return 0;
}

std::int32_t VendorUsbSim::VendorUsbRead(std::int32_t handle, std::uint8_t* buffer,
                                         std::int32_t capacity, std::int32_t* count) {
  if (capacity < 0 || count == nullptr || (buffer == nullptr && capacity > 0)) return -1;
  MutexLock lock(mutex_);
  Device* device = Resolve(handle);
  if (device == nullptr || !HeadReady(*device)) return -1;
  TimedChunk& head = device->pending.front();
  // A 100-byte chunk read with capacity 64 gives 64 bytes, then 36.
  const std::size_t n =
      std::min(head.bytes.size() - head.taken, static_cast<std::size_t>(capacity));
  if (n > 0) std::memcpy(buffer, head.bytes.data() + head.taken, n);
  head.taken += n;
  *count = static_cast<std::int32_t>(n);
  // The whole size is released only when the chunk leaves the queue, so a partly read chunk still
  // counts in full against the limit.
  if (head.taken == head.bytes.size() && !head.hang_up_after) {
    device->pending_bytes -= head.bytes.size();
    device->pending.pop_front();
  }
  return 0;
}

}  // namespace kolt2::sim
