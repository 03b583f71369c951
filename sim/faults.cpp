/*
 * Turns one reply text into the timed chunks that deliver it, with at most one fault applied.
 * SetFault arms two countdowns, and a call of Shape uses up one step of them under the mutex, then
 * builds the chunks from local copies with the mutex released. One name table serves the lookups
 * in both directions.
 */
#include "sim/faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kolt2::sim {
namespace {

struct NamedFault {
  std::string_view name;
  Fault fault;
};

constexpr std::array<NamedFault, 10> kFaultNames{{
    {"none", Fault::None},
    {"silent", Fault::Silent},
    {"garbage", Fault::Garbage},
    {"split", Fault::Split},
    {"drip", Fault::Drip},
    {"hangup", Fault::HangUp},
    {"long-line", Fault::LongLine},
    {"zero-byte", Fault::ZeroByte},
    {"flood", Fault::Flood},
    {"zero-length", Fault::ZeroLength},
}};

}  // namespace

std::optional<Fault> FaultFromName(std::string_view name) {
  for (const NamedFault& entry : kFaultNames) {
    if (entry.name == name) return entry.fault;
  }
  return std::nullopt;
}

std::string_view FaultName(Fault fault) {
  for (const NamedFault& entry : kFaultNames) {
    if (entry.fault == fault) return entry.name;
  }
  return "none";
}

ReplyShaper::ReplyShaper(LineEnd line_end, FaultTimings timings)
    : line_end_(line_end), timings_(timings) {}

void ReplyShaper::SetFault(Fault fault, int replies, int after) {
  MutexLock lock(mutex_);
  fault_ = fault;
  fault_replies_ = replies < 0 ? kEveryReply : replies;
  whole_first_ = std::max(after, 0);
}

void ReplyShaper::SetLineEnd(LineEnd line_end) {
  MutexLock lock(mutex_);
  line_end_ = line_end;
}

void ReplyShaper::SetTimings(const FaultTimings& timings) {
  MutexLock lock(mutex_);
  timings_ = timings;
}

std::vector<Chunk> ReplyShaper::Shape(std::string_view reply) {
  Fault fault = Fault::None;
  FaultTimings timings;
  std::string_view line_end;
  {
    MutexLock lock(mutex_);
    // The whole replies are used up before the fault count starts. SetFault(Split, 2, 1) sends
    // reply 1 whole and replies 2 and 3 split; the count then reaches 0, and reply 4 is whole
    // again. A negative count is never decremented.
    if (whole_first_ > 0) {
      --whole_first_;
    } else if (fault_replies_ != 0) {
      fault = fault_;
      if (fault_replies_ > 0 && --fault_replies_ == 0) fault_ = Fault::None;
    }
    timings = timings_;
    line_end = line_end_ == LineEnd::CrLf ? "\r\n" : line_end_ == LineEnd::Cr ? "\r" : "";
  }

  const auto whole = [&](std::string_view text) {
    std::string line(text);
    line += line_end;
    return std::vector<Chunk>{Chunk{{}, std::move(line), false}};
  };
  switch (fault) {
    case Fault::None:
      return whole(reply);
    case Fault::Silent:
      return {};
    case Fault::Garbage:
      return whole(kGarbageReply);
    case Fault::Split: {
      std::string line(reply);
      line += line_end;
      // The line end counts as part of the line. With split_at 7, "0,1,1;" plus "\r" is 7 bytes,
      // not more, so it is halved at 3 into "0,1" and ",1;\r".
      const std::size_t at = timings.split_at > 0 && timings.split_at < line.size()
                                 ? timings.split_at
                                 : line.size() / 2;
      // Half is 0 only for a line of at most one byte, which cannot be split.
      if (at == 0) return whole(reply);
      return {Chunk{{}, line.substr(0, at), false},
              Chunk{timings.split_pause, line.substr(at), false}};
    }
    case Fault::Drip: {
      std::string line(reply);
      line += line_end;
      std::vector<Chunk> chunks;
      chunks.reserve(line.size());
      for (const char c : line) {
        // The first byte goes out without delay, so 10 bytes at 3 ms take 27 ms.
        chunks.push_back(
            Chunk{chunks.empty() ? std::chrono::milliseconds{0} : timings.drip_interval,
                  std::string(1, c), false});
      }
      return chunks;
    }
    case Fault::HangUp:
      // The half is rounded down and gets no line end: 5 characters send 2.
      return {Chunk{{}, std::string(reply.substr(0, reply.size() / 2)), false},
              Chunk{timings.hang_up_delay, {}, true}};
    case Fault::LongLine: {
      std::string line(reply);
      // The size test matters because resize would cut a reply that is already longer.
      if (line.size() < timings.long_line_length) line.resize(timings.long_line_length, ' ');
      return whole(line);
    }
    case Fault::ZeroByte: {
      std::string line(reply);
      line += '\0';
      line += kZeroByteTail;
      return whole(line);
    }
    case Fault::Flood: {
      std::string line(timings.flood_bytes, kFloodByte);
      line += reply;
      return whole(line);
    }
    case Fault::ZeroLength: {
      std::vector<Chunk> chunks{Chunk{}};
      chunks.push_back(whole(reply).front());
      return chunks;
    }
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return whole(reply);
}

}  // namespace kolt2::sim
