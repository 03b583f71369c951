#include "connections/serial_transport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <thread>

#include "connections/open_connection.h"
#include "serial/comm.h"

namespace kolt2 {

namespace {

// Draining is bounded, so a device that floods cannot hold the window thread.
constexpr int kDrainReads = 64;

}  // namespace

SerialTransport::SerialTransport(TComm& comm, std::chrono::milliseconds writePause)
    : comm_(comm),
      writePause_(writePause),
      name_(comm.DeviceName()),
      gone_(std::make_shared<std::atomic<bool>>(false)) {
  // A line that changes may have been the last one on.
  const auto lineChanged = [gone = gone_](TThreadComm* sender) {
    if (sender->Enabled() && !ModemLinesActive(*sender)) gone->store(true);
  };
  comm.OnCts = lineChanged;
  comm.OnDsr = lineChanged;
  comm.OnRing = lineChanged;
  comm.OnRlsd = lineChanged;
}

WriteResult SerialTransport::Write(std::span<const std::uint8_t> bytes) {
  if (gone_->load()) return WriteResult::Of(bytes.size(), 0, WriteError::Gone);
  WriteResult result = WriteResult::NoConnection();
  if (comm_.Enabled()) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(
        bytes.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    const std::int32_t written = bytes.empty() ? 0 : comm_.Write(bytes.data(), count);
    // -1: the port closed meanwhile. A write that stops early (its time-out passed, or the port
    // failed and the component cleared the error) reports the bytes sent by then; the component
    // does not say why, but a port with no modem line on has nothing behind it any more.
    if (written >= 0) {
      const auto taken = static_cast<std::size_t>(written);
      WriteError why = WriteError::Other;
      if (taken < bytes.size() && !ModemLinesActive(comm_)) {
        gone_->store(true);
        why = WriteError::Gone;
      }
      result = WriteResult::Of(bytes.size(), taken, why);
    }
  }
  if (writePause_.count() > 0) std::this_thread::sleep_for(writePause_);
  return result;
}

PassResult SerialTransport::ReadPass(LineAssembler& line, PassWait& wait) {
  if (wait.Wait() == PassWait::Woken::Cancelled) return PassResult::Nothing;
  if (!comm_.Enabled()) return PassResult::Nothing;
  const std::int32_t waiting = comm_.InQueCount();
  if (waiting <= 0) return PassResult::Nothing;
  // The receive area: what one poll takes off the port.
  std::array<std::uint8_t, LineAssembler::kAreaSize> receiveArea;
  const auto want = std::min<std::size_t>(static_cast<std::size_t>(waiting), line.Room());
  if (want == 0) return PassResult::Nothing;
  const std::int32_t got = comm_.Read(receiveArea.data(), static_cast<std::uint32_t>(want));
  if (got <= 0) return PassResult::Nothing;
  line.Feed(receiveArea.data(), std::min<std::size_t>(static_cast<std::size_t>(got), want));
  return PassResult::Bytes;
}

Drained SerialTransport::Drain() {
  Drained drained;
  std::array<std::uint8_t, LineAssembler::kAreaSize> sink;
  for (int i = 0; i < kDrainReads && comm_.Enabled(); ++i) {
    const std::int32_t waiting = comm_.InQueCount();
    if (waiting <= 0) break;
    const auto want = std::min<std::size_t>(static_cast<std::size_t>(waiting), sink.size());
    const std::int32_t got = comm_.Read(sink.data(), static_cast<std::uint32_t>(want));
    if (got <= 0) break;
    const auto end = sink.begin() + std::min<std::int32_t>(got, static_cast<std::int32_t>(want));
    ++drained.reads;
    if (std::find(sink.begin(), end, '\r') != end) drained.carriageReturn = true;
  }
  return drained;
}

}  // namespace kolt2
