// The number reader on arbitrary text: it either raises the conversion error or returns a finite
// value whose number text reads back to the same 15-digit value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  try {
    value = kolt2::ParseNumber(text);
  } catch (const kolt2::ConversionError&) {
    return 0;
  }
  if (!std::isfinite(value)) __builtin_trap();
  const std::string once = kolt2::FormatNumber(value);
  if (once.find("--") != std::string::npos) __builtin_trap();
  const double back = kolt2::ParseNumber(once);
  if (kolt2::FormatNumber(back) != once) __builtin_trap();
  return 0;
}
