// A stand-in for a USB printer-class device, for the tests of the code that opens, probes and
// talks to such devices: bytes queued here are what the next read of the device returns, and
// what is written to it is kept until the test looks. The handles it gives out are real handles
// of the system, so the printer port's own I/O runs on them. Linux back-end:
// os/fake_device_node_posix.cpp (a pseudo-terminal kept in raw mode); Windows back-end:
// os/fake_device_node_win32.cpp (a message-mode named pipe, one message a transfer).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/native_handle.h"

namespace kolt2::test {

class FakeDeviceNode {
 public:
  // Throws std::system_error when the system cannot make one.
  FakeDeviceNode();
  ~FakeDeviceNode();
  FakeDeviceNode(const FakeDeviceNode&) = delete;
  FakeDeviceNode& operator=(const FakeDeviceNode&) = delete;

  // The name the system opens the device by (a pty's slave on Linux).
  const std::string& Path() const;

  // A new handle on the device, opened as a device system opens a printer-class device.
  DeviceHandle Open() const;
  // A second handle on the device `handle` is open on, as a device system's SecondHandle gives it.
  DeviceHandle Duplicate(const DeviceHandle& handle) const;
  // True when `handle` is open on this device.
  bool Holds(const DeviceHandle& handle) const;

  // Queues bytes that the next read of the device returns.
  void Queue(std::string_view bytes);
  // Everything written to the device so far, without waiting.
  std::string Received();
  // Handles of this process open on the device, not counting the node's own.
  int OpenCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kolt2::test
