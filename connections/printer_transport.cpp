#include "connections/printer_transport.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kolt2 {

namespace {

// Draining is bounded, so a device that floods cannot hold the window thread.
constexpr int kDrainReads = 64;

}  // namespace

PrinterTransport::PrinterTransport(DeviceHandle read, DeviceHandle write, std::string name,
                                   std::chrono::milliseconds writeBound)
    : port_(std::move(read), std::move(write)), name_(std::move(name)), writeBound_(writeBound) {}

WriteResult PrinterTransport::Write(std::span<const std::uint8_t> bytes) {
  return WriteWithin(bytes, writeBound_);
}

WriteResult PrinterTransport::WriteWithin(std::span<const std::uint8_t> bytes,
                                          std::chrono::milliseconds bound) {
  return port_.WriteWithin(bytes, bound);
}

PassResult PrinterTransport::ReadPass(LineAssembler& line, PassWait& wait) {
  // After a zero-length read the node may keep reporting input that is not there; the pass then
  // waits out its interval rather than reading again at once.
  const Waitable watched = zeroLengthRead_ ? Waitable{} : port_.ReadWaitable();
  zeroLengthRead_ = false;
  const PassWait::Woken woken = wait.Wait(watched);
  if (woken == PassWait::Woken::Cancelled) return PassResult::Nothing;
  // Without a read handle the reply cannot come; the parse reports the empty line.
  if (!port_.CanRead()) return PassResult::Failed;
  if (woken == PassWait::Woken::Elapsed && watched.valid()) return PassResult::Nothing;

  std::array<std::uint8_t, kReadSize> buffer;
  const std::size_t room = std::min(buffer.size(), line.Room());
  if (room == 0) return PassResult::Nothing;
  const printer_os::ReadOutcome read = port_.ReadNow({buffer.data(), room});
  switch (read.kind) {
    case printer_os::ReadOutcome::Kind::Bytes:
      line.Feed(buffer.data(), read.count);
      return PassResult::Bytes;
    case printer_os::ReadOutcome::Kind::ZeroLength:
      zeroLengthRead_ = true;
      return PassResult::Nothing;
    case printer_os::ReadOutcome::Kind::Nothing:
      return PassResult::Nothing;
    case printer_os::ReadOutcome::Kind::Failed:
      return PassResult::Failed;
  }
  return PassResult::Nothing;
}

Drained PrinterTransport::Drain() {
  Drained drained;
  std::array<std::uint8_t, kReadSize> sink;
  for (int i = 0; i < kDrainReads; ++i) {
    const printer_os::ReadOutcome read = port_.ReadNow(sink);
    if (read.kind != printer_os::ReadOutcome::Kind::Bytes) break;
    ++drained.reads;
    if (std::find(sink.begin(), sink.begin() + read.count, '\r') != sink.begin() + read.count)
      drained.carriageReturn = true;
  }
  return drained;
}

std::string PrinterTransport::ReadOnce(std::chrono::milliseconds bound) {
  if (!port_.WaitReadable(bound)) return {};
  std::array<std::uint8_t, kReadSize> buffer;
  const printer_os::ReadOutcome read = port_.ReadNow(buffer);
  if (read.kind != printer_os::ReadOutcome::Kind::Bytes) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data()), read.count);
}

}  // namespace kolt2
