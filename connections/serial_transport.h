// The serial transport: a cutter on a serial port, reached through the serial component TComm
// (the window's Comm1).
//
// Framing: a carriage return ends a reply line; a line may come over several passes.
//
// The component owns the port and this transport does not close it: the next OpenConnection
// does, whatever it opens, and the component closes it when it is destroyed. A transport over a
// port that is closed, or that closes meanwhile, writes nothing (NotConnected) and reads nothing.
// The component must outlive the transport.
//
// A machine that goes away. The transport takes the component's modem-line events (OnCts, OnDsr,
// OnRing, OnRlsd, replacing whatever handled them): once all four lines are off, the cutter has
// gone (its cable was pulled, or it was switched off), and every later write reports Gone at once,
// without touching the port or pausing. A write that does not go through while no line is on
// reports Gone as well, for a change the events have not brought yet. A new transport over the
// port (the next Connect) starts afresh.
//
// Threads: as every Transport (exchange/transport.h); the component serialises its own writes,
// queue counts and reads. Construct it on the thread that receives the component's line events
// (the window thread).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "exchange/transport.h"

namespace kolt2 {

class TComm;

class SerialTransport final : public Transport {
 public:
  // writePause: the pause after every write, whether the port was open or not.
  SerialTransport(TComm& comm, std::chrono::milliseconds writePause);

  // The component's device name when the transport was made, e.g. "/dev/ttyUSB0".
  const std::string& Name() const override { return name_; }
  Framing ReplyFraming() const override { return Framing::CarriageReturn; }
  WriteResult Write(std::span<const std::uint8_t> bytes) override;
  // Waits out the pass interval, then takes what the port's input queue holds, as far as the
  // assembler has room; the rest waits in the port for the next pass.
  PassResult ReadPass(LineAssembler& line, PassWait& wait) override;
  Drained Drain() override;

 private:
  TComm& comm_;
  const std::chrono::milliseconds writePause_;
  const std::string name_;
  // Set by the line-event handlers (window thread) and by Write; shared with the handlers, which
  // the component keeps after this transport is gone.
  const std::shared_ptr<std::atomic<bool>> gone_;
};

}  // namespace kolt2
