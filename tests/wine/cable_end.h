// The test's end of the null-modem cable that tests/wine/com_cable.py lays between a COM port
// under wine and a loopback TCP port: what is sent here arrives at the port, what the port sends
// is received here, and hanging up here hangs the port's line up (its modem lines go off). Windows
// programs only (Winsock); run under com_cable.py, which sets the variables read here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolt2::testing {

class CableEnd {
 public:
  // The port at the other end of the cable, as CreateFileA takes it ("\\.\COM17"); empty when the
  // program does not run under com_cable.py.
  static std::string PortPath();

  // Connects to the cable. connected() tells whether that worked (error() says why not).
  CableEnd();
  ~CableEnd();
  CableEnd(const CableEnd&) = delete;
  CableEnd& operator=(const CableEnd&) = delete;

  bool connected() const { return socket_ != kNoSocket; }
  const std::string& error() const { return error_; }

  // Sends bytes to the port. False when the cable is down.
  bool Send(std::string_view bytes);
  // What the port sent: waits until `count` bytes have come or `timeout` has passed, and returns
  // what came by then (at most count bytes; the rest stays for the next call).
  std::string Receive(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // Closes the connection: the cable closes its end of the line, as a machine switched off.
  void HangUp();

 private:
  static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t{0};  // INVALID_SOCKET
  std::uintptr_t socket_ = kNoSocket;
  std::string error_;
  bool started_ = false;  // WSAStartup succeeded
};

}  // namespace kolt2::testing
