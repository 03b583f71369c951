// The serial back-end's input queue on arbitrary driver bytes, rules and read sizes: nothing is
// read or written past the queue, and what comes out never exceeds what went in.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/os/receive_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  kolt2::serial_os::ReceiveRules rules;
  rules.marked_input = data[0] & 1;
  rules.strip_null = data[0] & 2;
  rules.replace_errors = data[0] & 4;
  rules.error_char = static_cast<char>(data[1]);
  rules.event_char = static_cast<char>(data[2]);
  kolt2::serial_os::ReceiveQueue queue(1 + data[3] % 64);
  data += 4;
  size -= 4;

  std::vector<std::uint8_t> out(256);
  std::size_t pushed = 0, popped = 0;
  while (size > 0) {
    // Each chunk: one length byte, then that many driver bytes, then a pop of some size.
    const std::size_t n = std::min<std::size_t>(data[0] % 32, size - 1);
    queue.Push(data + 1, n, rules);
    pushed += n;
    if (queue.size() > queue.capacity()) __builtin_trap();
    const std::size_t want = data[0] / 8;
    const std::size_t got = queue.Pop(out.data(), want);
    if (got > want) __builtin_trap();
    popped += got;
    if (popped > pushed) {
      // A mark expands to at most one byte; an escaped 0xFF pair to one. Output never grows.
      __builtin_trap();
    }
    if (data[0] == 0xEE) queue.Resize(data[0] % 7);
    data += n + 1;
    size -= n + 1;
  }
  return 0;
}
