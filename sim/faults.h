// How the simulated cutter delivers its replies, faults included. A transport hands each reply
// of the Machine to a ReplyShaper and sends the chunks it gets back, in order, each chunk in one
// write (or as one USB transfer), each due its delay after the chunk before it was due (so that a
// late sender catches up rather than stretching the pauses that follow).
//
// Thread contract: every member of ReplyShaper may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_annotations.h"

namespace kolt2::sim {

enum class Fault {
  None,
  Silent,      // the reply is never sent
  Garbage,     // "#%&garbage" goes out instead of the reply
  Split,       // the line goes out in two parts with a pause between them
  Drip,        // one byte at a time
  HangUp,      // half the reply, then after a pause the line goes dead
  LongLine,    // the reply padded with blanks to a line of more than 1023 characters
  ZeroByte,    // a zero byte and some junk between the reply and its line end
  Flood,       // 1 MiB without a line end, then the reply
  ZeroLength,  // a transfer that carries no bytes, then the reply (USB devices send such
               // zero-length packets; over a pty the empty chunk writes nothing)
};

// What ends each reply line. None: nothing; a USB device may send each reply as one transfer
// with no line end at all.
enum class LineEnd { Cr, CrLf, None };

inline constexpr std::string_view kGarbageReply = "#%&garbage";
// What follows the zero byte of a ZeroByte reply; a reader that does not stop at the zero byte
// sees it as part of the last field.
inline constexpr std::string_view kZeroByteTail = "#%&";
inline constexpr char kFloodByte = '#';

struct FaultTimings {
  // Split: the first part holds this many bytes (or half the line when it is shorter); the rest
  // follows after the pause. 60 ms is longer than the tool's 20 ms poll.
  std::size_t split_at = 7;
  std::chrono::milliseconds split_pause{60};
  std::chrono::milliseconds drip_interval{3};
  // HangUp: the pause between the half reply and the hang-up. Closing a pty discards what the
  // tool has not read yet, so the tool gets this long (several of its 20 ms polls) to take it.
  std::chrono::milliseconds hang_up_delay{100};
  std::size_t long_line_length = 1500;
  std::size_t flood_bytes = std::size_t{1} << 20;
};

// One piece of output: wait `delay`, send `bytes` whole (if any), then hang up when
// `hang_up_after`.
struct Chunk {
  std::chrono::milliseconds delay{0};
  std::string bytes;
  bool hang_up_after = false;
  bool operator==(const Chunk&) const = default;
};

// The fault names of the simulator's command line: none, silent, garbage, split, drip, hangup,
// long-line, zero-byte, flood, zero-length. Returns nothing for an unknown name.
std::optional<Fault> FaultFromName(std::string_view name);
std::string_view FaultName(Fault fault);

class ReplyShaper {
 public:
  static constexpr int kEveryReply = -1;

  explicit ReplyShaper(LineEnd line_end = LineEnd::Cr, FaultTimings timings = {});

  // The next `replies` replies get `fault` (kEveryReply: all of them until changed); after that
  // replies go out whole again. With `after`, that many replies go out whole first, so a fault
  // can hit one reply in the middle of a sequence.
  void SetFault(Fault fault, int replies = kEveryReply, int after = 0) KOLT2_EXCLUDES(mutex_);
  void SetLineEnd(LineEnd line_end) KOLT2_EXCLUDES(mutex_);
  void SetTimings(const FaultTimings& timings) KOLT2_EXCLUDES(mutex_);

  // The chunks that deliver one reply (given without its line end). Empty for a silent reply.
  std::vector<Chunk> Shape(std::string_view reply) KOLT2_EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  LineEnd line_end_ KOLT2_GUARDED_BY(mutex_);
  FaultTimings timings_ KOLT2_GUARDED_BY(mutex_);
  Fault fault_ KOLT2_GUARDED_BY(mutex_) = Fault::None;
  int fault_replies_ KOLT2_GUARDED_BY(mutex_) = kEveryReply;
  int whole_first_ KOLT2_GUARDED_BY(mutex_) = 0;
};

}  // namespace kolt2::sim
