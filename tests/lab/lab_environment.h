// What the lab's test programs need to know about the guest they run in, and how they wait for
// the kernel to add or remove a device.
//
// lab/guest/runner.sh exports where each transport's two sides are (KOLT2_LAB_TOOL_DEVICE and
// KOLT2_LAB_MACHINE_DEVICE for the scenario's transport, KOLT2_LAB_TRANSPORT naming it, and
// KOLT2_LAB_NO_LINES_DEVICE for the port with every modem line off).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/os/unique_fd.h"

namespace kolt2::lab {

// The value of the environment variable; throws std::runtime_error naming it when it is unset
// or empty, so that a program started outside the lab fails with the reason instead of passing.
std::string Env(const char* name);

// Waits for the kernel's device events (the uevent netlink socket) instead of polling sysfs.
// Create it before the action whose effect is awaited, so no event can be missed.
class DeviceEvents {
 public:
  // Throws std::system_error when the socket cannot be opened (the lab runs as root).
  DeviceEvents();

  // Tests `done` now and again after every device event, until it holds (true) or `bound`
  // passes (false). Main thread of the test only.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

 private:
  UniqueFd socket_;
};

// True when a file exists at path (stat succeeds).
bool Exists(const std::string& path);

// Runs `program` on a thread of its own while testing `begun` every 10 ms, and returns how long
// the program went on after `begun` first held: its own time from that point, however long a
// launcher (wine, under emulation) took to start it. nullopt when `begun` never held while it ran.
std::optional<std::chrono::milliseconds> TimeAfter(const std::function<void()>& program,
                                                   const std::function<bool()>& begun);

}  // namespace kolt2::lab
