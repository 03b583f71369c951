#include "connections/serial_ports.h"

#include <algorithm>

namespace kolt2 {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Compare the values without converting them, so any length of digits is safe.
      std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal by value ("ttyS01" and "ttyS1"): fall back to plain text for a total order
}

std::vector<std::string> ListSerialPorts(const os::DeviceTree& tree) {
  std::vector<std::string> ports;
  for (const os::TtyNode& tty : tree.TtysWithDevice()) {
    // Only an explicit "unknown" hides a port; one whose type cannot be read stays listed.
    if (tty.type == os::SerialPortType::Unknown) continue;
    ports.push_back(tty.devicePath);
  }
  std::sort(ports.begin(), ports.end(),
            [](const std::string& x, const std::string& y) { return NaturalLess(x, y); });
  return ports;
}

}  // namespace kolt2
