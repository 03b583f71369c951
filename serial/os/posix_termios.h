// How the Linux back-end expresses a device control block in termios (struct termios2, so that
// rates without a Bnnn constant can be set with BOTHER). Pure functions; part of posix_port.cpp's
// implementation, kept apart so the mapping can be checked without a serial device.
#pragma once

#include <asm/termbits.h>

#include <cstdint>

#include "serial/os/comm_port.h"

namespace kolt2::serial_os {

// Turns off everything that would alter the byte stream: line editing, echo, signals, CR/NL
// mapping, stripping, output processing. Parity errors and breaks are marked in-band (PARMRK)
// so the back-end can report them at their place in the stream. Rate, character size, parity,
// stop bits and the flow-control flags (CRTSCTS, IXON, IXOFF) are left alone.
void MakeRaw(termios2& tio);

// Writes the fields of dcb that termios can hold into tio: rate, ByteSize, Parity, StopBits,
// fParity (INPCK), fOutxCtsFlow (CRTSCTS), fOutX (IXON), fInX (IXOFF), XonChar (VSTART), XoffChar
// (VSTOP). Returns EINVAL, leaving tio untouched, when Linux cannot express a value: a rate of 0,
// ByteSize outside 5..8, an unknown Parity or StopBits code. kOne5StopBits becomes CSTOPB, which a
// 16550 sends as 1.5 stop bits with 5 data bits.
OsError ApplyDcbToTermios(const CommDcb& dcb, termios2& tio);

// Reads the same fields back from tio into dcb; the others are left as they are. With CSTOPB,
// StopBits stays kOne5StopBits when dcb already says so (termios cannot tell 1.5 from 2).
void ReadDcbFromTermios(const termios2& tio, CommDcb& dcb);

// Whether the driver runs the rate it was asked for. Drivers write the rate they actually use back
// into the terminal's settings; some round it to what their clock can divide to, some quietly
// keep the old rate when asked for more than the hardware can do (a 16550 above 115200). A
// rounded rate within 3% still talks to the other end; anything further off does not.
bool RateTookEffect(std::uint32_t requested, const termios2& applied);

}  // namespace kolt2::serial_os
