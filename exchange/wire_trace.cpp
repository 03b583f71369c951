/*
 * Formats wire events as single lines of text. Both WireTraceLine overloads get the common part
 * from EventLine, which escapes the bytes, and the one for writes then adds the outcome if the
 * write was not complete. The returned strings own their text, so a listener can keep them after
 * the event's views have expired.
 */
#include "exchange/wire_trace.h"

#include <cstdint>
#include <cstdio>

namespace kolt2 {

namespace {

// "<seconds>.<microseconds> <transport> <direction> \"<bytes>\""
std::string EventLine(std::chrono::steady_clock::time_point at, std::string_view transport,
                      char direction, std::string_view bytes) {
  // Printed as sign, seconds and six padded digits: 8123004512 gives "8123.004512" and -1500000
  // gives "-1.500000". The negation is done unsigned because the smallest 64-bit count has no
  // positive signed counterpart.
  const std::int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  // The steady clock counts from boot here; a negative count is not expected, but is shown as one.
  const std::uint64_t magnitude =
      us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
  // The longest result, a sign, 13 digits, the point, six digits and the ending zero, takes 22
  // bytes.
  char time[32];
  std::snprintf(time, sizeof time, "%s%llu.%06llu", us < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1'000'000),
                static_cast<unsigned long long>(magnitude % 1'000'000));
  std::string line = time;
  line += ' ';
  line += transport.empty() ? std::string_view("-") : transport;
  line += ' ';
  line += direction;
  line += " \"";
  line += EscapeWireBytes(bytes);
  line += '"';
  return line;
}

// WriteResult::Of replaces None with Other for a write that ended early, so its results always
// have words here.
std::string_view ErrorWords(WriteError error) {
  switch (error) {
    case WriteError::None:
      return "";
    case WriteError::TimedOut:
      return "the device took nothing more in time";
    case WriteError::Gone:
      return "the device is gone";
    case WriteError::Io:
      return "input/output error";
    case WriteError::Other:
      return "the system gave no reason";
  }
  return "";
}

}  // namespace

std::string WireTraceLine(const WireWrite& write) {
  std::string line = EventLine(write.at, write.transport, '>', write.bytes);
  const WriteResult& r = write.result;
  switch (r.status) {
    case WriteStatus::Written:
      break;
    case WriteStatus::Short:
      // The quoted bytes are all those attempted; this count tells how many of them were taken.
      line += " (cut short after " + std::to_string(r.written) + " of " +
              std::to_string(write.bytes.size()) + " bytes: " + std::string(ErrorWords(r.error)) +
              ")";
      break;
    case WriteStatus::Failed:
      line += " (failed: " + std::string(ErrorWords(r.error)) + ")";
      break;
    case WriteStatus::NotConnected:
      line += " (not written: no connection)";
      break;
  }
  return line;
}

std::string WireTraceLine(const WireReply& reply) {
  return EventLine(reply.at, reply.transport, '<', reply.line);
}

std::string EscapeWireBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // A lower bound, since each byte yields at least one character.
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // Unsigned, so that the shift below gives an index from 0 to 15: 0xE9 becomes \xE9 from
    // entries 14 and 9.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\r':
        text += "\\r";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\\':
        // Doubled, so that a backslash and an r on the wire cannot be mistaken for a carriage
        // return.
        text += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 0x0F];
        } else {
          text += c;
        }
    }
  }
  return text;
}

}  // namespace kolt2
