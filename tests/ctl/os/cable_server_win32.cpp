/*
 * Plays the cutter at the far end of a cable, on a thread of its own. Serve passes received bytes
 * to the machine, shapes each reply into chunks and sends them back, until the destructor sets
 * stop_ or the line is down. The mutex keeps HangUp and the thread from using the cable end at
 * once.
 */
#include "tests/ctl/os/cable_server_win32.h"

#include <chrono>
#include <stdexcept>

namespace kolt2::test {

using namespace std::chrono_literals;

CableServer::CableServer(sim::Machine& machine)
    : machine_(machine), port_(testing::CableEnd::PortPath()) {
  if (port_.empty())
    throw std::runtime_error("no COM port: run the test program under tests/wine/com_cable.py");
  if (!end_.connected()) throw std::runtime_error("the cable cannot be reached: " + end_.error());
  // Started last, so a constructor that throws leaves no running thread behind.
  thread_ = std::thread([this] { Serve(); });
}

CableServer::~CableServer() {
  stop_.store(true);
  thread_.join();
}

void CableServer::HangUp() {
  const std::lock_guard lock(mutex_);
  end_.HangUp();
}

void CableServer::Serve() {
  while (!stop_.load()) {
    std::string bytes;
    {
      // A short wait, so that HangUp and the destructor are never kept waiting long.
      const std::lock_guard lock(mutex_);
      if (!end_.connected()) return;
      bytes = end_.Receive(1, 20ms);
      // Once a first byte is in, this picks up whatever follows closely, up to 4096 bytes in all.
      if (!bytes.empty()) bytes += end_.Receive(4095, 1ms);
    }
    if (bytes.empty()) continue;
    for (const std::string& reply : machine_.Receive(bytes)) {
      for (const sim::Chunk& chunk : shaper_.Shape(reply)) {
        if (chunk.delay.count() > 0) std::this_thread::sleep_for(chunk.delay);
        // Locked only after the delay, so that a slow chunk does not hold up HangUp.
        const std::lock_guard lock(mutex_);
        end_.Send(chunk.bytes);
        if (chunk.hang_up_after) end_.HangUp();
      }
    }
  }
}

}  // namespace kolt2::test
