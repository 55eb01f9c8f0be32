// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real ftqsy on a pseudo-terminal that stands in for the serial device,
// and on a loopback listener that stands in for a rig-control daemon.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "ftqsy/rig/test_sockets.h"
#include "ftqsy/serial/test_pty.h"

namespace {

using bbs::testing::ProcessResult;
using bbs::testing::RunProcess;
using bbs::testing::TempDir;
using bbs::testing::TestPty;

// Stops before the word Usage, because the rest of the banner names the ports in the system's own
// terms and differs between systems.
constexpr std::string_view kBannerStart = "FT-757 GX qsy routine.";

// The output's first line is the banner; gives the rest.
std::string AfterBanner(const std::string& output) {
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this helper has
  // to return one.
  EXPECT_EQ(output.substr(0, kBannerStart.size()), kBannerStart) << output;
  const std::size_t end = output.find("\r\n");
  EXPECT_NE(end, std::string::npos) << output;
  // Skips the two characters CR LF. With no line end the failure is already recorded, and the
  // empty result keeps substr away from npos + 2.
  return end == std::string::npos ? "" : output.substr(end + 2);
}

// The rate 67 is not a listed one, so it becomes the parameter byte itself: 67 is 0x43, which sets
// 300 baud, 8N1. A fresh pseudo-terminal for each case keeps the first case's speed and bytes out
// of the second.
TEST(FtqsyEndToEnd, BlockArrivesAndTheRateLeavesItsSettingOnTheDevice) {
  const struct {
    const char* rate;
    const char* frequency;
    std::string block;
    speed_t speed;
  } cases[] = {
      {"4800", "12345678", std::string("\x78\x56\x34\x12\x0A", 5), B4800},
      {"67", "0123ABCD", std::string("\xCD\xAB\x23\x01\x0A", 5), B300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    TempDir dir;
    TestPty pty;
    const ProcessResult r = RunProcess(FTQSY_BIN, {pty.path(), c.rate, c.frequency, "0"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(AfterBanner(r.output), "");
    // Raw output: the command byte 0x0A arrives without a CR put before it.
    EXPECT_EQ(pty.Received(), c.block);

    // Read after the program has exited, so the program has to leave its setting in place and not
    // put the old one back.
    const struct termios tio = pty.Setting();
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    // CS8 is a value inside the CSIZE field, so the masked field is compared whole; a test for
    // nonzero bits would also accept CS7.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With CLOCAL set the modem control lines are ignored, so a cable without carrier detect does
    // not hold up the line.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    // IXON would let a received stop character halt the output, and IXOFF could put start and stop
    // characters of the driver's own among the block's bytes.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // ECHO would send whatever the transceiver answers straight back to it.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
}

// A delay that is no number is accepted and counts as 0, whereas such a rate is refused. Rate 0 is
// a number and goes through as parameter byte 0.
TEST(FtqsyEndToEnd, RateZeroAndADelayOfLettersGiveByteZeroAndNoWait) {
  TempDir dir;
  TestPty pty;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess(FTQSY_BIN, {pty.path(), "0", "14250000", "soon"}, dir.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(AfterBanner(r.output), "");
  // The length 5 is needed: the block starts with a zero byte, which would end a plain C string at
  // once. The pairs 14 25 00 00 go out in reverse, then 0x0A.
  EXPECT_EQ(pty.Received(), std::string("\x00\x00\x25\x14\x0A", 5));
  const struct termios tio = pty.Setting();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B110));  // parameter byte 0
  // The limit lies under the one second of the smallest real delay and still leaves time to start
  // the process.
  EXPECT_LT(took, std::chrono::milliseconds(900));            // no wait
}

// The mistakes of a person at the console: refused with 64 after the banner,
// the wrong parameter named on standard error; the device is neither opened
// nor set, and nothing reaches it.
TEST(FtqsyEndToEnd, MistakesAreRefusedAndTheDeviceIsLeftAlone) {
  // One pseudo-terminal serves all the cases, so a setting made in any of them would still show in
  // the final check.
  TestPty pty;
  // 1200 baud differs from the 4800 that the cases ask for, so a device set by mistake would give
  // itself away.
  struct termios before = pty.Setting();
  ::cfsetospeed(&before, B1200);
  ::cfsetispeed(&before, B1200);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &before), 0);
  // Each case has one mistake. The daemon address in the last one is well formed, so the frequency
  // has to be refused before a connection is tried.
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{}, "PORT is missing"},
      {{pty.path(), "4800", "01425000"}, "DELAY is missing"},
      {{"ttyUSB0", "4800", "01425000", "1"}, "PORT \"ttyUSB0\""},
      {{"COM2", "4800", "01425000", "1"}, "PORT \"COM2\""},
      {{pty.path(), "fast", "01425000", "1"}, "RATE \"fast\""},
      {{"tcp:[::1", "0", "01425000", "1"}, "PORT \"tcp:[::1\""},
      {{"tcp:127.0.0.1:1", "0", "0142500A", "1"}, "FREQUENCY \"0142500A\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    TempDir dir;
    const ProcessResult r = RunProcess(FTQSY_BIN, c.args, dir.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(AfterBanner(r.output), "");
    // Position 0 means that nothing comes before the complaint on standard error.
    EXPECT_EQ(r.errors.find(std::string("ftqsy: ") + c.named), 0u) << r.errors;
    EXPECT_NE(r.errors.find("Usage: ftqsy PORT RATE FREQUENCY DELAY\n"), std::string::npos) << r.errors;
    EXPECT_EQ(pty.Received(std::chrono::milliseconds(50)), "");
    // A refused name such as COM2 must not end up as a file in the run's directory.
    EXPECT_TRUE(dir.Names().empty());
  }
  const struct termios after = pty.Setting();
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B1200));
}

TEST(FtqsyEndToEnd, HelpAndVersion) {
  TempDir dir;
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const ProcessResult r = RunProcess(FTQSY_BIN, {option}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Help starts at position 0, so here no banner is printed before it.
    EXPECT_EQ(r.output.find("Usage: ftqsy PORT RATE FREQUENCY DELAY\n"), 0u) << r.output;
    EXPECT_NE(r.output.find("tcp:HOST:PORT"), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, "");
  }
  const ProcessResult r = RunProcess(FTQSY_BIN, {"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string("ftqsy ") + BBS_VERSION + "\n");
}

TEST(FtqsyEndToEnd, DelayOneWaitsAboutASecond) {
  TempDir dir;
  TestPty pty;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess(FTQSY_BIN, {pty.path(), "9600", "12345678", "1"}, dir.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(pty.Received(), std::string("\x78\x56\x34\x12\x0A", 5));
  // The lower bound is the delay itself; the upper one only leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST(FtqsyEndToEnd, BannerComesFirstAlsoWhenTheDeviceCannotBeOpened) {
  TempDir dir;
  // A name inside a new, empty directory, so it cannot exist.
  const std::string device = (dir / "no-such-adapter").string();
  const ProcessResult r = RunProcess(FTQSY_BIN, {device, "9600", "12345678", "0"}, dir.path());
  EXPECT_EQ(r.status, 2);
  // The exit status 2 is the error number of the report. The report goes to standard output with
  // CR LF, the reason to standard error with LF.
  EXPECT_EQ(AfterBanner(r.output), "Runtime error 002 at 0001:0002.\r\n");
  EXPECT_EQ(r.errors, "ftqsy: " + device + ": no such device\n");
}

// A listener that takes the connection and never answers: the real program
// gives up after its 5 s, and one that finds no listener at once.
TEST(FtqsyEndToEnd, DaemonThatIsSilentOrAbsent) {
  bbs::testing::TestListener silent;
  // Without a working listener the first case would measure a refused connection and not a silent
  // daemon.
  ASSERT_TRUE(silent.ok());
  const struct {
    std::uint16_t port;
    int status;
    const char* report;
    const char* reason;
    // The run's time must lie in this range. Below 2 s for the absent daemon shows that a refused
    // connection does not use up the 5 s limit.
    std::chrono::milliseconds at_least, below;
  } cases[] = {
      {silent.port(), 160, "Runtime error 160 at 0003:0001.\r\n", ": no answer from the daemon within 5 s\n",
       std::chrono::seconds(5), std::chrono::seconds(8)},
      {bbs::testing::FreePort(), 152, "Runtime error 152 at 0003:0001.\r\n", ": cannot connect: Connection refused\n",
       std::chrono::milliseconds(0), std::chrono::seconds(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TempDir dir;
    const std::string address = "127.0.0.1:" + std::to_string(c.port);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunProcess(FTQSY_BIN, {"tcp:" + address, "0", "01425000", "0"}, dir.path());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(AfterBanner(r.output), c.report);
    EXPECT_EQ(r.errors, "ftqsy: rig-control daemon at " + address + c.reason);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }
}

// A number outside the table passes the parameter check: the run ends with 0 and not 64, and the
// message goes to standard output.
TEST(FtqsyEndToEnd, PortOutsideTheTableGetsALineOfItsOwn) {
  TempDir dir;
  const ProcessResult r = RunProcess(FTQSY_BIN, {"7", "9600", "12345678", "0"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string message = AfterBanner(r.output);
  EXPECT_NE(message.find("0 to 3"), std::string::npos) << message;
  // The first CR LF is also the end of the text, so the message is exactly one line.
  EXPECT_EQ(message.find("\r\n"), message.size() - 2) << message;
}

}  // namespace
