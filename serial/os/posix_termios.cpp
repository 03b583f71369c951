/*
 * Translates between a CommDcb and the kernel's termios2 settings, working only on the structs
 * passed in and making no system calls. MakeRaw and ApplyDcbToTermios change separate flags and
 * control characters, so they can run on the same struct in either order. ReadDcbFromTermios
 * reverses the mapping, and RateTookEffect compares a requested rate with the one found in
 * c_ospeed.
 */
#include "serial/os/posix_termios.h"

#include <cerrno>
#include <cstdint>

namespace kolt2::serial_os {
namespace {

struct RateCode {
  std::uint32_t rate;
  tcflag_t code;
};

constexpr RateCode kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// A standard Bnnn constant where one exists; BOTHER with the rate in c_ispeed/c_ospeed otherwise.
tcflag_t RateToCode(std::uint32_t rate) {
  // Only an exact match counts: 115200 gives B115200, while 250000 is not in the table and falls
  // through to BOTHER.
  for (const RateCode& entry : kStandardRates) {
    if (entry.rate == rate) return entry.code;
  }
  return BOTHER;
}

}  // namespace

void MakeRaw(termios2& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IMAXBEL);
  // With IGNPAR and ISTRIP off, a bad byte X reads as FF 00 X, a break as FF 00 00 and a genuine
  // FF as FF FF, so the reader has to undo this escaping.
  tio.c_iflag |= PARMRK;
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  // CLOCAL: carrier loss is reported as a line event, not turned into a hang-up of the port.
  tio.c_cflag |= CREAD | CLOCAL;
  // A blocking read waits for at least one byte and has no timeout of its own.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

OsError ApplyDcbToTermios(const CommDcb& dcb, termios2& tio) {
  tcflag_t size = 0;
  switch (dcb.ByteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return EINVAL;
  }
  tcflag_t parity = 0;
  switch (dcb.Parity) {
    case kNoParity:
      break;
    case kOddParity:
      parity = PARENB | PARODD;
      break;
    case kEvenParity:
      parity = PARENB;
      break;
    case kMarkParity:
      // CMSPAR makes the parity bit constant, and PARODD then picks its level: set for mark, clear
      // for space.
      parity = PARENB | PARODD | CMSPAR;
      break;
    case kSpaceParity:
      parity = PARENB | CMSPAR;
      break;
    default:
      return EINVAL;
  }
  tcflag_t stop = 0;
  switch (dcb.StopBits) {
    case kOneStopBit:
      break;
    case kOne5StopBits:
    case kTwoStopBits:
      stop = CSTOPB;
      break;
    default:
      return EINVAL;
  }
  if (dcb.BaudRate == 0) return EINVAL;  // B0 would drop DTR and hang the line up

  // Built in a local copy with the old fields cleared first, since leftover bits would merge with
  // the new ones. Every EINVAL return lies above the first write to tio.
  tcflag_t cflag = tio.c_cflag & ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | PARODD | CMSPAR |
                                                        CSTOPB | CRTSCTS);
  cflag |= RateToCode(dcb.BaudRate) | size | parity | stop;
  if (dcb.fOutxCtsFlow) cflag |= CRTSCTS;
  tio.c_cflag = cflag;
  // The input rate follows the output rate (IBSHIFT field left 0).
  tio.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
  // Filled in for Bnnn rates too, so the numeric speed always agrees with the code in c_cflag.
  tio.c_ispeed = dcb.BaudRate;
  tio.c_ospeed = dcb.BaudRate;

  tcflag_t iflag = tio.c_iflag & ~static_cast<tcflag_t>(INPCK | IXON | IXOFF);
  if (dcb.fParity) iflag |= INPCK;
  if (dcb.fOutX) iflag |= IXON;
  if (dcb.fInX) iflag |= IXOFF;
  tio.c_iflag = iflag;

  tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  return 0;
}

// dcb is input as well as output: its previous StopBits and fRtsControl influence the result, so
// both must hold meaningful values on entry.
void ReadDcbFromTermios(const termios2& tio, CommDcb& dcb) {
  dcb.BaudRate = tio.c_ospeed;
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      dcb.ByteSize = 5;
      break;
    case CS6:
      dcb.ByteSize = 6;
      break;
    case CS7:
      dcb.ByteSize = 7;
      break;
    // CSIZE has just four patterns, so what remains here is CS8.
    default:
      dcb.ByteSize = 8;
      break;
  }
  if (!(tio.c_cflag & PARENB)) {
    dcb.Parity = kNoParity;
  } else if (tio.c_cflag & CMSPAR) {
    dcb.Parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  } else {
    dcb.Parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
  }
  if (!(tio.c_cflag & CSTOPB)) {
    dcb.StopBits = kOneStopBit;
  } else if (dcb.StopBits != kOne5StopBits) {
    dcb.StopBits = kTwoStopBits;
  }
  dcb.fParity = (tio.c_iflag & INPCK) != 0;
  dcb.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
  if (dcb.fOutxCtsFlow) {
    // CRTSCTS governs RTS and CTS together, so fRtsControl has to follow it; when the flag is off,
    // a stale handshake value becomes plain enable and other values stay.
    dcb.fRtsControl = kRtsControlHandshake;
  } else if (dcb.fRtsControl == kRtsControlHandshake) {
    dcb.fRtsControl = kRtsControlEnable;
  }
  dcb.fOutX = (tio.c_iflag & IXON) != 0;
  dcb.fInX = (tio.c_iflag & IXOFF) != 0;
  dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
  dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
}

bool RateTookEffect(std::uint32_t requested, const termios2& applied) {
  const std::uint64_t want = requested;
  const std::uint64_t got = applied.c_ospeed;
  // Subtracts the smaller from the larger because the unsigned difference would otherwise wrap.
  const std::uint64_t off = want > got ? want - got : got - want;
  // Integer form of off / want <= 3%. Asking for 128000 and getting 125000 passes (300000 <=
  // 384000); asking for 230400 and getting 115200 fails (11520000 > 691200). The 64-bit operands
  // keep the products from overflowing.
  return off * 100 <= want * 3;
}

}  // namespace kolt2::serial_os
