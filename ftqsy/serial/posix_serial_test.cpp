// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/serial/posix_serial.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>

#include "ftqsy/serial/test_pty.h"
#include "common/test_support.h"

namespace bbs {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Checks the termios serial line at two levels: the translation of a parameter byte into a termios
// structure in memory, and the line itself driven against a pseudo-terminal or an unusable path.
// Both setting tests start from contrary flags, so a flag left untouched shows up. The device
// tests call UseDevice() before InitializePort(), which opens the path; bytes then go in through
// the UART's port addresses and are read back at the master side.
struct SettingCase {
  std::uint8_t parameter;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB, PARENB | PARODD or 0
  bool two_stop_bits;
};

// Starts from the opposite of everything the byte and the raw mode must set.
struct termios Contrary(struct termios tio) {
  tio.c_cflag |= PARENB | PARODD | CSTOPB | CRTSCTS;
  tio.c_cflag &= static_cast<tcflag_t>(~(CLOCAL | CSIZE));
  tio.c_iflag |= IXON | IXOFF | ICRNL;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_lflag |= ICANON | ECHO | ISIG;
  return tio;
}

void ExpectRawWithoutFlowControl(const struct termios& tio) {
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(PosixSerialLine, ParameterByteGivesTheLineSetting) {
  // 0x2C is 001 01 1 00 in binary: rate 1 (150), parity 01 (odd), stop bit flag set, 5 + 0 data
  // bits. 0xA5 is 101 00 1 01: rate 5 (2400), no parity, two stop bits, 5 + 1 data bits.
  const SettingCase cases[] = {
      {0xE3, B9600, CS8, 0, false},              // 9600 8N1
      {0x43, B300, CS8, 0, false},               // rate 67 as a byte
      {0x2C, B150, CS5, PARENB | PARODD, true},  // rate 300 as a byte: odd, two stop bits
      {0x1B, B110, CS8, PARENB, false},          // parity 11: even
      {0x12, B110, CS7, 0, false},               // parity 10: none
      {0x00, B110, CS5, 0, false},
      {0xA5, B2400, CS6, 0, true},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "parameter byte " << int{c.parameter});
    struct termios tio = Contrary(termios{});
    ApplyParameterByte(c.parameter, &tio);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    ExpectRawWithoutFlowControl(tio);
  }
}

// A pseudo-terminal keeps the rate, the stop bits and the modes; it always
// runs eight data bits without parity.
TEST(PosixSerialLine, InitialisingSetsTheDevice) {
  // 0x43 is 010 00 0 11 and 0xC7 is 110 00 1 11: they differ in rate and stop bits, and both ask
  // for the eight data bits without parity that a pseudo-terminal can give.
  for (const std::uint8_t parameter : {0x43, 0xC7}) {
    SCOPED_TRACE(::testing::Message() << "parameter byte " << int{parameter});
    bbs::testing::TestPty pty;
    const struct termios before = Contrary(pty.Setting());
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &before), 0);

    PosixSerialLine line;
    line.UseDevice(pty.path());
    ASSERT_EQ(line.InitializePort(0, parameter), 0);
    const struct termios tio = pty.Setting();
    EXPECT_EQ(::cfgetospeed(&tio), parameter == 0x43 ? B300 : B4800);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, parameter == 0xC7);
    ExpectRawWithoutFlowControl(tio);
  }
}

TEST(PosixSerialLine, BytesArriveUnchangedAndTheLineReadsEmpty) {
  bbs::testing::TestPty pty;
  PosixSerialLine line;
  line.UseDevice(pty.path());
  ASSERT_EQ(line.InitializePort(0, 0xE3), 0);
  // With output processing on, ONLCR would turn 0x0A into 0x0D 0x0A, so these bytes show that raw
  // mode holds on the way out.
  for (const std::uint8_t byte : {0x0A, 0x0D, 0xFF, 0x00}) {
    std::uint8_t status = 0;
    ASSERT_EQ(line.ReadIoPort(0x3FD, &status), 0);
    EXPECT_EQ(status & 0x20, 0x20);
    ASSERT_EQ(line.WriteIoPort(0x3F8, byte), 0);
  }
  ASSERT_EQ(line.Drain(), 0);
  // The explicit length keeps the final 0x00, at which a plain C string would end.
  EXPECT_EQ(pty.Received(), std::string("\x0A\x0D\xFF\x00", 4));
}

TEST(PosixSerialLine, DeviceThatTakesNoByteFailsWithWriteFaultAfterTheStallLimit) {
  bbs::testing::TestPty pty;
  PosixSerialLine line(milliseconds(300));
  line.UseDevice(pty.path());
  ASSERT_EQ(line.InitializePort(0, 0xE3), 0);
  ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);  // the line takes nothing more
  const auto start = steady_clock::now();
  EXPECT_EQ(line.WriteIoPort(0x3F8, 0x78), 160);
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(300));
  // The upper bound lies below the default limit of 5 s, so it also shows that the constructor's
  // 300 ms is the limit in force.
  EXPECT_LT(took, milliseconds(3000));
  ::tcflow(pty.slave(), TCOON);
}

TEST(PosixSerialLine, DeviceThatCannotBeUsedGivesItsErrorNumber) {
  bbs::testing::TempDir dir;
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {(dir / "missing" / "ttyUSB0").string(), 2},
      {dir.path().string(), 5},                       // a directory
      {dir.Write("notatty", "").string(), 153},       // a file, not a terminal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new line for each case, so that no open device carries over into the check below.
    PosixSerialLine line;
    line.UseDevice(c.path);
    EXPECT_EQ(line.InitializePort(0, 0xE3), c.code);
    std::uint8_t status = 0;
    EXPECT_EQ(line.ReadIoPort(0x3FD, &status), 103);  // nothing is open
  }
}

TEST(PosixSerialLine, PauseSleepsForTheTimeGiven) {
  PosixSerialLine line;
  const auto start = steady_clock::now();
  line.Pause(milliseconds(120));
  const auto took = steady_clock::now() - start;
  // The lower bound is the promise; the upper one is loose to allow for a busy machine.
  EXPECT_GE(took, milliseconds(120));
  EXPECT_LT(took, milliseconds(2000));
}

}  // namespace
}  // namespace bbs
