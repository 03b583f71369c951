// Serves the simulated cutter on the device side of a lab transport, inside the guest: the far
// UART of a null-modem pair (the tool's port and this one are joined by the emulator), or the
// USB printer gadget's /dev/g_printer0, whose bytes the host side sees through usblp or libusb.
//
// A thread reads what the tool sent, feeds the Machine and writes each reply as the simulator's
// ReplyShaper cuts it (one write per chunk, so that over USB one reply is one transfer). The
// Machine lives in the test, which checks its CommandLog and state afterwards.
//
// Contract:
//  * The constructor opens the node (O_RDWR, non-blocking; a terminal is put into raw mode at
//    9600 bits per second, 8N1, no flow control, modem lines ignored) and starts the thread.
//    Throws std::system_error when the node cannot be opened or configured.
//  * Stop (or the destructor) ends the thread within one poll round and closes the node.
//  * SetFault, SetLineEnd, SetTimings and BytesReceived may be called from any thread while the
//    server runs.
//  * Every wait of the thread is a poll() that the stop eventfd interrupts; a reply that cannot
//    be written within kWriteBound is dropped (the tool stopped reading), never waited for.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/os/unique_fd.h"
#include "sim/faults.h"
#include "sim/machine.h"

namespace kolt2::lab {

class DeviceSideServer {
 public:
  static constexpr std::chrono::milliseconds kWriteBound{2000};

  DeviceSideServer(sim::Machine& machine, const std::string& devicePath,
                   sim::LineEnd lineEnd = sim::LineEnd::Cr);
  ~DeviceSideServer();
  DeviceSideServer(const DeviceSideServer&) = delete;
  DeviceSideServer& operator=(const DeviceSideServer&) = delete;

  void SetFault(sim::Fault fault, int replies = sim::ReplyShaper::kEveryReply) {
    shaper_.SetFault(fault, replies);
  }
  void SetLineEnd(sim::LineEnd lineEnd) { shaper_.SetLineEnd(lineEnd); }
  void SetTimings(const sim::FaultTimings& timings) { shaper_.SetTimings(timings); }
  std::size_t BytesReceived() const { return received_.load(); }
  void Stop();

 private:
  void Serve();
  // Waits until fd is ready for `events` or stop is asked; false on stop, error or time-out.
  bool WaitFor(short events, std::chrono::milliseconds bound);
  void WriteChunk(const std::string& bytes);

  sim::Machine& machine_;
  sim::ReplyShaper shaper_;
  UniqueFd fd_;
  UniqueFd stop_;  // eventfd
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

}  // namespace kolt2::lab
