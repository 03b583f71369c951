/*
 * Checks the translation between the Windows-style CommDcb and Linux termios2 in both directions,
 * plus raw mode and the test of whether a driver took a rate. Settings go through
 * ApplyDcbToTermios, the resulting bits are compared, and ReadDcbFromTermios turns them back. All
 * structures are built in memory, so no device is opened.
 */
#include "serial/os/posix_termios.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kolt2::serial_os {
namespace {

CommDcb Settings(std::uint32_t rate, std::uint8_t size, std::uint8_t parity, std::uint8_t stop) {
  CommDcb dcb{};
  dcb.BaudRate = rate;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  return dcb;
}

struct LineCase {
  std::uint32_t rate;
  std::uint8_t size;
  std::uint8_t parity;
  std::uint8_t stop;
  tcflag_t baud_code;  // what CBAUD must hold
  tcflag_t cflag_set;  // bits that must be set among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
};

class TermiosLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TermiosLineTest, MapsAndReadsBack) {
  const LineCase& c = GetParam();
  termios2 tio{};
  // Stops here on failure, because the bit checks and the read-back below mean nothing if the
  // settings were refused.
  ASSERT_EQ(ApplyDcbToTermios(Settings(c.rate, c.size, c.parity, c.stop), tio), 0);
  EXPECT_EQ(tio.c_cflag & CBAUD, c.baud_code);
  // The speed fields hold the plain number even when CBAUD holds a code: 9600 gives B9600 and also
  // 9600 here.
  EXPECT_EQ(tio.c_ospeed, c.rate);
  EXPECT_EQ(tio.c_ispeed, c.rate);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag_set);
  CommDcb back{};
  back.StopBits = c.stop;  // termios cannot tell 1.5 from 2 stop bits; the layer remembers
  // For the 128000 case CSTOPB is set, and the kOne5StopBits filled in beforehand must survive
  // this call.
  ReadDcbFromTermios(tio, back);
  EXPECT_EQ(back.BaudRate, c.rate);
  EXPECT_EQ(back.ByteSize, c.size);
  EXPECT_EQ(back.Parity, c.parity);
  EXPECT_EQ(back.StopBits, c.stop);
}

// Rates without a B constant, such as 14400, go through BOTHER. Mark and space parity both need
// CMSPAR and differ only in PARODD.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermiosLineTest,
    ::testing::Values(
        LineCase{9600, 8, kNoParity, kOneStopBit, B9600, CS8},
        LineCase{110, 7, kEvenParity, kTwoStopBits, B110, CS7 | PARENB | CSTOPB},
        LineCase{14400, 8, kOddParity, kOneStopBit, BOTHER, CS8 | PARENB | PARODD},
        LineCase{56000, 6, kMarkParity, kOneStopBit, BOTHER, CS6 | PARENB | PARODD | CMSPAR},
        LineCase{128000, 5, kSpaceParity, kOne5StopBits, BOTHER, CS5 | PARENB | CMSPAR | CSTOPB},
        LineCase{256000, 8, kNoParity, kOneStopBit, BOTHER, CS8},
        LineCase{115200, 8, kNoParity, kOneStopBit, B115200, CS8}));

TEST(TermiosTest, RefusesWhatLinuxCannotExpressAndChangesNothing) {
  // One field is out of range in each: size 4, size 9, parity 5, stop bits 3, rate 0.
  const CommDcb cases[] = {Settings(9600, 4, kNoParity, kOneStopBit),
                           Settings(9600, 9, kNoParity, 0), Settings(9600, 8, 5, kOneStopBit),
                           Settings(9600, 8, kNoParity, 3), Settings(0, 8, kNoParity, kOneStopBit)};
  for (const CommDcb& dcb : cases) {
    termios2 tio{};
    // Starts from nonzero flags so that a refusal after a partial update, or after clearing bits,
    // would show.
    tio.c_cflag = B1200 | CS7;
    EXPECT_EQ(ApplyDcbToTermios(dcb, tio), EINVAL);
    EXPECT_EQ(tio.c_cflag, static_cast<tcflag_t>(B1200 | CS7));
  }
}

TEST(TermiosTest, FlowControlAndSpecialCharactersRoundTrip) {
  termios2 tio{};
  tio.c_cflag = CRTSCTS;
  tio.c_iflag = IXON | IXOFF;
  CommDcb dcb{};
  ReadDcbFromTermios(tio, dcb);
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  EXPECT_EQ(dcb.fRtsControl, kRtsControlHandshake);
  EXPECT_TRUE(dcb.fOutX);
  EXPECT_TRUE(dcb.fInX);

  // The flow-control flags read above carry over into the apply; the rate must be filled in
  // because 0 is refused.
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.XonChar = 1;
  dcb.XoffChar = 2;
  dcb.fParity = 1;
  termios2 out{};
  ASSERT_EQ(ApplyDcbToTermios(dcb, out), 0);
  EXPECT_TRUE(out.c_cflag & CRTSCTS);
  EXPECT_EQ(out.c_iflag & (IXON | IXOFF | INPCK), static_cast<tcflag_t>(IXON | IXOFF | INPCK));
  EXPECT_EQ(out.c_cc[VSTART], 1);
  EXPECT_EQ(out.c_cc[VSTOP], 2);
}

TEST(TermiosTest, RawModeKeepsLineAndFlowSettings) {
  termios2 tio{};
  // ICRNL, ISTRIP and IGNBRK must go, while PARMRK must be added so that line errors arrive as
  // marked bytes in the input.
  tio.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INPCK | IGNBRK;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  tio.c_cflag = B9600 | CS7 | PARENB | CRTSCTS;
  MakeRaw(tio);
  EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(IXON | IXOFF | INPCK | PARMRK));
  EXPECT_FALSE(tio.c_oflag & OPOST);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // CREAD and CLOCAL are masked out, so this check holds whether or not MakeRaw sets them.
  EXPECT_EQ(tio.c_cflag & ~static_cast<tcflag_t>(CREAD | CLOCAL),
            static_cast<tcflag_t>(B9600 | CS7 | PARENB | CRTSCTS));
}

TEST(TermiosTest, RateTookEffectOnlyWhenTheDriverRunsIt) {
  const struct {
    std::uint32_t requested;
    std::uint32_t reported;
    bool took_effect;
  } cases[] = {
      {9600, 9600, true},      {256000, 256000, true},  // exactly as asked
      {56000, 57600, true},    {128000, 125000, true},  // rounded by the driver, within 3%
      {128000, 19200, false},  {256000, 9600, false},   // kept the old rate (a 16550 above 115200)
      {115200, 110000, false},                          // too far off to talk to the other end
  };
  for (const auto& c : cases) {
    termios2 applied{};
    // Only the output speed is filled in, so the verdict must rest on it. 57600 for 56000 is 2.9%
    // off and passes; 110000 for 115200 is 4.5% off and fails.
    applied.c_ospeed = c.reported;
    EXPECT_EQ(RateTookEffect(c.requested, applied), c.took_effect)
        << c.requested << " reported as " << c.reported;
  }
}

}  // namespace
}  // namespace kolt2::serial_os
