// Simulated cutters behind the vendor USB interface, in process: up to four devices, each one a
// Machine plugged in at an index. It keeps the contract of kolt2::VendorUsb:
//  - VendorUsbOpen(index) returns a fresh handle (> 0) while a device is plugged in at index,
//    -1 otherwise. Several handles may be open on one device; they share its reply queue.
//  - Every other operation on -1, on a handle never handed out, on a closed handle, or on a
//    handle whose device was unplugged or hung up, returns a negative value and does nothing.
//  - VendorUsbWrite feeds the bytes to the machine and returns the count.
//  - VendorUsbPoll returns 0 while a reply chunk is ready (and stores its remaining length in
//    *outValue when outValue is given), negative otherwise.
//  - VendorUsbRead hands over at most `capacity` bytes of the ready chunk, like one bulk
//    transfer: never bytes of two chunks in one read. What does not fit stays for the next read.
//    Negative when nothing is ready or an argument is invalid.
// Replies are shaped by the device's ReplyShaper, so faults apply here as on the pty; a chunk
// becomes ready its delay after the one before it. A HangUp fault makes the device vanish once
// its half reply has been read and the hang-up pause has passed.
//
// Thread contract: every member may be called from any thread; one internal lock serialises
// them, so a write on the window thread may overlap a poll or read on the reader thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "common/thread_annotations.h"
#include "connections/vendor_usb.h"
#include "sim/faults.h"
#include "sim/machine.h"

namespace kolt2::sim {

class VendorUsbSim final : public VendorUsb {
 public:
  static constexpr int kMaxDevices = 4;
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // `now` tells the time for the faults' delays; tests may pass a clock of their own.
  explicit VendorUsbSim(NowFunction now = Clock::now);

  // Plugs `machine` in at index 0..3 (replacing whatever was there, whose handles then fail).
  // The machine must outlive its time plugged in. Out-of-range indexes are ignored.
  void PlugIn(int index, Machine& machine, LineEnd line_end = LineEnd::Cr,
              FaultTimings timings = {}) KOLT2_EXCLUDES(mutex_);
  // Unplugs the device at index: its handles fail from now on and opens return -1.
  void Unplug(int index) KOLT2_EXCLUDES(mutex_);
  bool IsPluggedIn(int index) const KOLT2_EXCLUDES(mutex_);

  void SetFault(int index, Fault fault, int replies = ReplyShaper::kEveryReply)
      KOLT2_EXCLUDES(mutex_);
  void SetLineEnd(int index, LineEnd line_end) KOLT2_EXCLUDES(mutex_);

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override KOLT2_EXCLUDES(mutex_);
  std::int32_t VendorUsbClose(std::int32_t handle) override KOLT2_EXCLUDES(mutex_);
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override KOLT2_EXCLUDES(mutex_);
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override
      KOLT2_EXCLUDES(mutex_);
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override KOLT2_EXCLUDES(mutex_);

 private:
  // Reply bytes held per device; more replies are dropped while a reader does not keep up.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{8} << 20;

  struct TimedChunk {
    Clock::time_point ready;
    std::string bytes;
    std::size_t taken = 0;
    bool hang_up_after = false;
  };
  struct Device {
    Machine* machine = nullptr;
    std::unique_ptr<ReplyShaper> shaper;
    std::deque<TimedChunk> pending;
    std::size_t pending_bytes = 0;
    std::uint64_t generation = 0;  // changes on every plug-in, so older handles fail
  };
  struct OpenHandle {
    int index = 0;
    std::uint64_t generation = 0;
  };

  // The device behind a handle, or nullptr when the handle is not usable.
  Device* Resolve(std::int32_t handle) KOLT2_REQUIRES(mutex_);
  // True when the head chunk can be read now; makes the device vanish when a hang-up is due.
  bool HeadReady(Device& device) KOLT2_REQUIRES(mutex_);

  const NowFunction now_;
  mutable Mutex mutex_;
  std::array<Device, kMaxDevices> devices_ KOLT2_GUARDED_BY(mutex_);
  std::map<std::int32_t, OpenHandle> handles_ KOLT2_GUARDED_BY(mutex_);
  std::int32_t next_handle_ KOLT2_GUARDED_BY(mutex_) = 1;
  std::uint64_t next_generation_ KOLT2_GUARDED_BY(mutex_) = 1;
};

}  // namespace kolt2::sim
