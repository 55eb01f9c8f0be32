// The real ftqsy on a pseudo-terminal that stands in for the serial device.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "common/test_pty.h"
#include "common/test_support.h"

namespace {

using bbs::testing::ProcessResult;
using bbs::testing::RunProcess;
using bbs::testing::TempDir;
using bbs::testing::TestPty;

constexpr std::string_view kBannerStart = "FT-757 GX qsy routine.";

// The output's first line is the banner; gives the rest.
std::string AfterBanner(const std::string& output) {
  EXPECT_EQ(output.substr(0, kBannerStart.size()), kBannerStart) << output;
  const std::size_t end = output.find("\r\n");
  EXPECT_NE(end, std::string::npos) << output;
  return end == std::string::npos ? "" : output.substr(end + 2);
}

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

    const struct termios tio = pty.Setting();
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
}

TEST(FtqsyEndToEnd, LettersForRateAndDelayCountAsZero) {
  TempDir dir;
  TestPty pty;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess(FTQSY_BIN, {pty.path(), "fast", "14250000", "soon"}, dir.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(AfterBanner(r.output), "");
  EXPECT_EQ(pty.Received(), std::string("\x00\x00\x25\x14\x0A", 5));
  const struct termios tio = pty.Setting();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B110));  // parameter byte 0
  EXPECT_LT(took, std::chrono::milliseconds(900));            // no wait
}

TEST(FtqsyEndToEnd, DelayOneWaitsAboutASecond) {
  TempDir dir;
  TestPty pty;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess(FTQSY_BIN, {pty.path(), "9600", "12345678", "1"}, dir.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(pty.Received(), std::string("\x78\x56\x34\x12\x0A", 5));
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST(FtqsyEndToEnd, BannerComesFirstAlsoWhenTheDeviceCannotBeOpened) {
  TempDir dir;
  const ProcessResult r =
      RunProcess(FTQSY_BIN, {(dir / "no-such-adapter").string(), "9600", "12345678", "0"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r.output), "Runtime error 002 at 0001:0002.\r\n");
}

TEST(FtqsyEndToEnd, PortOutsideTheTableGetsALineOfItsOwn) {
  TempDir dir;
  const ProcessResult r = RunProcess(FTQSY_BIN, {"7", "9600", "12345678", "0"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string message = AfterBanner(r.output);
  EXPECT_NE(message.find("0 to 3"), std::string::npos) << message;
  EXPECT_EQ(message.find("\r\n"), message.size() - 2) << message;
}

}  // namespace
