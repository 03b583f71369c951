/*
 * Joins a test to the cable as a TCP client on the loopback address, with the port number taken
 * from the environment. The constructor throws nothing for a failed step: it leaves a text in
 * error_ and socket_ at kNoSocket, after which Send returns false and Receive returns an empty
 * string. Both block the caller, Receive up to its deadline.
 */
#include "tests/wine/cable_end.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

namespace kolt2::testing {

namespace {

SOCKET AsSocket(std::uintptr_t s) {
  return static_cast<SOCKET>(s);
}

}  // namespace

std::string CableEnd::PortPath() {
  const char* com = std::getenv("KOLT2_TEST_COM");
  // With COM17 set this gives \\.\COM17, the device form Windows needs for ports above COM9.
  return com != nullptr ? std::string("\\\\.\\") + com : std::string();
}

CableEnd::CableEnd() {
  const char* port = std::getenv("KOLT2_TEST_CABLE_PORT");
  if (port == nullptr) {
    error_ = "KOLT2_TEST_CABLE_PORT is not set: run the program under tests/wine/com_cable.py";
    return;
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error_ = "WSAStartup failed";
    return;
  }
  // Set before the later steps can fail, so the destructor still balances WSAStartup.
  started_ = true;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error_ = "socket failed: " + std::to_string(WSAGetLastError());
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error code is fetched before closesocket, which could replace it.
    error_ = "connect to 127.0.0.1:" + std::string(port) +
             " failed: " + std::to_string(WSAGetLastError());
    closesocket(s);
    return;
  }
  const BOOL on = TRUE;
  // Without this, short writes could be held back to be merged.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  socket_ = static_cast<std::uintptr_t>(s);
}

CableEnd::~CableEnd() {
  HangUp();
  if (started_) WSACleanup();
}

bool CableEnd::Send(std::string_view bytes) {
  while (connected() && !bytes.empty()) {
    const int sent = send(AsSocket(socket_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    // send may take only part of the bytes; the loop offers the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return connected();
}

std::string CableEnd::Receive(std::size_t count, std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (connected() && received.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // select overwrites the set, so it is rebuilt each round.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(socket_), &readable);
    timeval wait{static_cast<long>(left.count() / 1'000'000),
                 static_cast<long>(left.count() % 1'000'000)};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
    char chunk[4096];
    // For a count of 5000, at most 4096 bytes are taken first, then the remainder.
    const int want = static_cast<int>(std::min(sizeof chunk, count - received.size()));
    const int got = recv(AsSocket(socket_), chunk, want, 0);
    if (got <= 0) break;
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return received;
}

void CableEnd::HangUp() {
  if (!connected()) return;
  closesocket(AsSocket(socket_));
  // Resetting the value makes a second call, such as the destructor's, do nothing.
  socket_ = kNoSocket;
}

}  // namespace kolt2::testing
