// The simulator at the far end of the null-modem cable (tests/wine/cable_end.h): a thread takes
// what the COM port sent, feeds the machine, and sends its replies back, shaped by the machine's
// faults as the pty server shapes them. Windows test programs run under com_cable.py only.
//
// Thread contract: construct and destroy on one thread; SetFault and HangUp from any.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sim/faults.h"
#include "sim/machine.h"
#include "tests/wine/cable_end.h"

namespace kolt2::test {

class CableServer {
 public:
  // Connects to the cable and starts serving machine, which must outlive the server. Throws
  // std::runtime_error when the program does not run under com_cable.py or the cable cannot be
  // reached.
  explicit CableServer(sim::Machine& machine);
  ~CableServer();
  CableServer(const CableServer&) = delete;
  CableServer& operator=(const CableServer&) = delete;

  // The port at the other end, as kolt2ctl names it ("\\.\COM17").
  const std::string& PortPath() const { return port_; }

  void SetFault(sim::Fault fault, int replies, int after) {
    shaper_.SetFault(fault, replies, after);
  }
  // The cable's end closes: the port's modem lines go off and nothing more comes. Returns once
  // the line is down; later calls do nothing.
  void HangUp();

 private:
  void Serve();

  sim::Machine& machine_;
  sim::ReplyShaper shaper_;
  std::string port_;
  std::mutex mutex_;  // guards end_
  testing::CableEnd end_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kolt2::test
