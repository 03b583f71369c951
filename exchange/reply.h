// Reply parsing: one reply line in, values of MachineStatus out.
#pragma once

#include <cstdint>
#include <string_view>

#include "exchange/machine_status.h"

namespace kolt2 {

// Parses one reply line by the grammar of pendingCommand (1 hard-clip, 2 settings, 3 identity,
// 7 scale, 17 mark offset; any other code stores nothing). The line is read up to its first
// zero byte. Values are stored one at a time as they are read, so on a ConversionError the
// values before the bad field keep their new values and the rest keep their old ones.
void ParseReply(std::string_view line, std::uint32_t pendingCommand, MachineStatus& status);

// True when the line has the field layout of the reply to pendingCommand (the number of commas
// before the closing ";", and the ";" itself; for the hard-clip reply, which has no ";", a fourth
// field that is not empty). Codes that await no reply fit anything. Used to
// tell a late reply to an earlier query from the reply that is awaited now.
bool FitsReplyShape(std::string_view line, std::uint32_t pendingCommand);

// True when the reply to pendingCommand closes its last field with ";", so that a line with the
// reply's layout has come to its end; false for the hard-clip reply, whose last field runs to the
// end of the line, and for codes that await no reply.
bool ReplyHasClosingMark(std::uint32_t pendingCommand);

// Field 3 of an identity reply, trimmed of characters below 33, as the connection list's probe
// takes it: empty when the reply holds fewer than three commas.
std::string_view ProbeModelName(std::string_view reply);

}  // namespace kolt2
