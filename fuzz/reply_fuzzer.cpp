// Feeds arbitrary bytes through the reader's line assembly and every reply grammar.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/commands.h"
#include "exchange/line_assembler.h"
#include "exchange/machine_status.h"
#include "exchange/number_text.h"
#include "exchange/reply.h"

// Input layout: the first byte selects one query code, which stays fixed, and the remaining bytes
// form the reply stream. A conversion error is a normal outcome; a trap or another exception ends
// the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::uint32_t kCodes[] = {kolt2::HardClipQuery,   kolt2::SettingsQuery,
                                             kolt2::IdentityQuery,   kolt2::ScaleQuery,
                                             kolt2::MarkOffsetQuery, kolt2::TestSquareCommand};
  // The modulo maps each byte value to a table entry: with six codes, 8 gives index 2,
  // IdentityQuery.
  const std::uint32_t code = kCodes[data[0] % std::size(kCodes)];
  ++data, --size;

  kolt2::LineAssembler assembler;
  kolt2::MachineStatus status;
  std::size_t at = 0;
  while (at < size || assembler.HasWaitingBytes()) {
    // Feed reports how many bytes it took, and only those are skipped; the rest are offered again
    // after the lines have been drained.
    at += assembler.Feed(data + at, size - at);
    while (auto line = assembler.NextLine()) {
      if (line->size() > kolt2::LineAssembler::kMaxLine) __builtin_trap();
      try {
        // The same status is reused for each line, so later replies are parsed over values stored
        // by earlier ones.
        kolt2::ParseReply(*line, code, status);
      } catch (const kolt2::ConversionError&) {
      }
    }
    if (at >= size && !assembler.HasWaitingBytes()) break;
  }
  const std::string partial = assembler.TakePartial();
  try {
    kolt2::ParseReply(partial, code, status);
  } catch (const kolt2::ConversionError&) {
  }
  (void)kolt2::ProbeModelName(partial);
  // Whatever was stored must format as a number text: nothing non-finite gets through.
  for (double v : {status.PaperLength, status.PaperWidth, status.VectorSpeed, status.BladeForce,
                   status.XScale, status.YScale, status.MarkXOffset, status.MarkYOffset})
    (void)kolt2::FormatNumber(v);
  return 0;
}
