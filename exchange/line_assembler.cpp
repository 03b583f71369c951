/*
 * Feed queues bytes in a ring and NextLine drains them into line_, so a half-built line or a drop
 * in progress carries over between calls.
 */
#include "exchange/line_assembler.h"

#include <algorithm>

namespace kolt2 {

std::size_t LineAssembler::Feed(const std::uint8_t* data, std::size_t n) {
  const std::size_t take = std::min(n, Room());
  // Wraps past the end: with head_ 1000 and count_ 20, the fifth byte lands at index 0.
  for (std::size_t i = 0; i < take; ++i) area_[(head_ + count_ + i) % kAreaSize] = data[i];
  count_ += take;
  return take;
}

std::optional<std::string> LineAssembler::NextLine() {
  while (count_ != 0) {
    const char c = static_cast<char>(area_[head_]);
    head_ = (head_ + 1) % kAreaSize;
    --count_;
    if (dropping_) {
      if (c == '\r') dropping_ = false;
      continue;
    }
    if (c == '\r') {
      lastCut_ = false;
      return TakePartial();
    }
    line_[fill_++] = c;
    line_[fill_] = '\0';
    // Exactly 1023 characters already count as cut; a carriage return right after them only ends
    // the dropping.
    if (fill_ == kMaxLine) {
      dropping_ = true;
      lastCut_ = true;
      return TakePartial();
    }
  }
  return std::nullopt;
}

std::string LineAssembler::TakePartial() {
  std::string line(line_.data(), fill_);
  fill_ = 0;
  line_[0] = '\0';
  return line;
}

void LineAssembler::Reset() {
  fill_ = 0;
  line_[0] = '\0';
  head_ = count_ = 0;
  dropping_ = lastCut_ = false;
}

}  // namespace kolt2
