#include "ftqsy/ftqsy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "common/recording_serial.h"

namespace bbs {
namespace {

using std::chrono::seconds;
using Log = std::vector<std::string>;

struct FtqsyRun {
  ScriptedConsole console;
  RecordingSerialLine line;

  int Run(std::vector<std::string> args) {
    Platform platform;
    platform.console = &console;
    platform.serial = &line;
    return RunFtqsy(platform, Params(std::move(args)));
  }
};

// The log entries of sending `bytes` to the UART at `base`: a look at the
// line status before every byte.
Log Sent(unsigned base, std::string_view bytes) {
  Log log;
  char entry[32];
  for (const char c : bytes) {
    std::snprintf(entry, sizeof entry, "in %04X", base + 5);
    log.push_back(entry);
    std::snprintf(entry, sizeof entry, "out %04X %02X", base, static_cast<unsigned char>(c));
    log.push_back(entry);
  }
  return log;
}

Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string kBlock12345678("\x78\x56\x34\x12\x0A", 5);

TEST(FtqsyInitPort, RateGivesTheParameterByte) {
  const struct {
    std::int16_t rate;
    const char* entry;
  } cases[] = {
      {9600, "init 1 E3"}, {4800, "init 1 C3"}, {2400, "init 1 A3"}, {1200, "init 1 83"},
      {67, "init 1 43"},   // taken as the byte itself: 300 baud 8N1
      {300, "init 1 2C"},  // its low 8 bits: 150 baud, odd parity, two stop bits, five data bits
      {19200, "init 1 00"}, {0, "init 1 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    RecordingSerialLine line;
    SerialPort serial{line};
    InitPort(serial, 1, c.rate);
    EXPECT_EQ(line.log(), Log{c.entry});
  }
}

// The whole run for each port: the BIOS data area entry for ports 2 and 3
// only, SelectPort before InitPort, and a look at the line status before
// each of the five bytes, in block order, at the port's base address.
TEST(FtqsyRun, EachPortGetsItsBaseAddressAndOnlyPorts2And3TheBiosEntry) {
  const struct {
    const char* port;
    Log before_init;
    const char* init;
    unsigned base;
  } cases[] = {
      {"0", {}, "init 0 C3", 0x3F8},
      {"1", {}, "init 1 C3", 0x2F8},
      {"2", {"bios 0004 03E8"}, "init 2 C3", 0x3E8},
      {"3", {"bios 0006 02E8"}, "init 3 C3", 0x2E8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    FtqsyRun run;
    EXPECT_EQ(run.Run({c.port, "4800", "12345678", "0"}), 0);
    EXPECT_EQ(run.line.log(), Concat({c.before_init, {c.init}, Sent(c.base, kBlock12345678), {"drain"}}));
    EXPECT_EQ(run.console.output(), kFtqsyBanner);
  }
}

TEST(FtqsyRun, DevicePathTakesThePlaceOfTheFirstPortWithoutBiosEntry) {
  FtqsyRun run;
  EXPECT_EQ(run.Run({"/dev/ttyUSB0", "9600", "12345678", "0"}), 0);
  EXPECT_EQ(run.line.log(), Concat({{"device /dev/ttyUSB0", "init 0 E3"}, Sent(0x3F8, kBlock12345678), {"drain"}}));
}

TEST(FtqsySendString, WaitsForTransmitterEmptyBitAlone) {
  RecordingSerialLine line;
  SerialPort serial{line};
  SelectPort(serial, 1);
  line.QueueReads({0x00, 0xDF, 0x40});  // every status bit but 5, then shift register empty only
  SendString(serial, ShortString<255>("AB"));
  EXPECT_EQ(line.log(), (Log{"in 02FD", "in 02FD", "in 02FD", "in 02FD", "out 02F8 41", "in 02FD", "out 02F8 42"}));

  SendString(serial, ShortString<255>(""));
  EXPECT_EQ(line.log().size(), 7u);
}

TEST(FtqsyHexPair, PieceGivesOneByte) {
  const struct {
    std::string_view piece;
    std::uint8_t byte;
  } cases[] = {
      {"42", 0x42}, {"A7", 0xA7}, {"FF", 0xFF}, {"00", 0x00}, {"90", 0x90},
      {"a7", 0x07},  // lower case is not in the digit table
      {"G1", 0x01}, {"9z", 0x90}, {"4", 0x40}, {"", 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(HexPair(c.piece), c.byte);
  }
}

TEST(FtqsyRun, FrequencyGoesOutLeastSignificantPairFirst) {
  const struct {
    const char* frequency;
    std::string block;
  } cases[] = {
      {"12345678", kBlock12345678},
      {"0123ABCD", std::string("\xCD\xAB\x23\x01\x0A", 5)},
      {"1234567890", kBlock12345678},  // characters 9 and 10 ignored
      {"0123abcd", std::string("\x00\x00\x23\x01\x0A", 5)},
      {"123", std::string("\x00\x00\x30\x12\x0A", 5)},
      {"", std::string("\x00\x00\x00\x00\x0A", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    FtqsyRun run;
    EXPECT_EQ(run.Run({"0", "9600", c.frequency, "0"}), 0);
    EXPECT_EQ(run.line.written(), c.block);
  }
}

TEST(FtqsyRun, DelayWaitsItsStepsAfterTheBlockHasLeftTheLine) {
  const struct {
    const char* delay;
    std::chrono::nanoseconds wait;
  } cases[] = {
      {"1", seconds(1)},          // 75000 steps
      {"2", seconds(2)},          // 150000 steps
      {"$10", seconds(16)},
      {"32767", seconds(32767)},  // beyond the 32-bit product, still a wait
      {"65537", seconds(1)},      // held in 16 bits
      {"0", seconds(0)}, {"", seconds(0)}, {"soon", seconds(0)}, {"-1", seconds(0)},
      {"-28633", seconds(0)}, {"-32768", seconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    FtqsyRun run;
    EXPECT_EQ(run.Run({"0", "9600", "12345678", c.delay}), 0);
    EXPECT_EQ(run.line.paused(), c.wait);
    const Log& log = run.line.log();
    if (c.wait.count() > 0) {
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], "drain");
      EXPECT_EQ(log.back(), "pause " + std::to_string(c.wait.count()) + "ns");
    } else {
      EXPECT_EQ(log.back(), "drain");
    }
  }
}

TEST(FtqsyRun, LettersCountAsZeroWithoutAMessage) {
  FtqsyRun run;
  EXPECT_EQ(run.Run({"COM1", "fast", "14250000", "soon"}), 0);
  EXPECT_EQ(run.line.log(),
            Concat({{"init 0 00"}, Sent(0x3F8, std::string("\x00\x00\x25\x14\x0A", 5)), {"drain"}}));
  EXPECT_EQ(run.console.output(), kFtqsyBanner);
}

TEST(FtqsyRun, BannerComesBeforeThePortIsTouchedEvenWithoutParameters) {
  FtqsyRun run;
  std::string shown_before_port;
  run.line.SetFaultHook([&](const std::string&) {
    if (shown_before_port.empty()) shown_before_port = run.console.output() + "|";
    return 0;
  });
  EXPECT_EQ(run.Run({}), 0);
  EXPECT_EQ(shown_before_port, std::string(kFtqsyBanner) + "|");
  EXPECT_EQ(kFtqsyBanner.substr(0, 22), "FT-757 GX qsy routine.");
  EXPECT_EQ(kFtqsyBanner.find("\r\n"), kFtqsyBanner.size() - 2);
  EXPECT_EQ(run.line.log().front(), "init 0 00");
  EXPECT_EQ(run.line.written(), std::string("\x00\x00\x00\x00\x0A", 5));
}

TEST(FtqsyRun, PortOutsideTheTableIsReportedAndNothingIsSent) {
  for (const char* port : {"4", "-1", "7", "65540"}) {
    SCOPED_TRACE(port);
    FtqsyRun run;
    EXPECT_EQ(run.Run({port, "9600", "12345678", "1"}), 0);
    EXPECT_TRUE(run.line.log().empty());
    const std::string& out = run.console.output();
    ASSERT_EQ(out.substr(0, kFtqsyBanner.size()), kFtqsyBanner);
    const std::string message = out.substr(kFtqsyBanner.size());
    EXPECT_EQ(message.find("0 to 3"), message.find("the ports are ") + 14) << message;
    EXPECT_EQ(message.find("\r\n"), message.size() - 2) << message;
  }
}

TEST(FtqsyRun, BannerThatCannotBeWrittenEndsTheRunBeforeThePort) {
  FtqsyRun run;
  run.console.FailWritesFrom(0, 101);
  EXPECT_EQ(run.Run({"0", "9600", "12345678", "1"}), 101);
  EXPECT_TRUE(run.line.log().empty());
}

TEST(FtqsyRun, SerialFailureEndsTheRunWithTheRuntimeErrorReport) {
  const struct {
    const char* failing;  // the log entry that fails
    int code;
    const char* report;
    std::size_t bytes_out;
  } cases[] = {
      {"init 0 E3", 2, "Runtime error 002 at 0001:0002.\r\n", 0},
      {"init 0 E3", 5, "Runtime error 005 at 0001:0002.\r\n", 0},
      {"in 03FD", 161, "Runtime error 161 at 0001:0003.\r\n", 0},
      {"out 03F8 34", 160, "Runtime error 160 at 0001:0004.\r\n", 2},
      {"drain", 160, "Runtime error 160 at 0002:0003.\r\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    FtqsyRun run;
    run.line.SetFaultHook([&](const std::string& entry) { return entry == c.failing ? c.code : 0; });
    EXPECT_EQ(run.Run({"0", "9600", "12345678", "1"}), c.code);
    EXPECT_EQ(run.console.output(), std::string(kFtqsyBanner) + c.report);
    EXPECT_EQ(run.line.written(), kBlock12345678.substr(0, c.bytes_out));
    EXPECT_EQ(run.line.paused().count(), 0);
  }
}

}  // namespace
}  // namespace bbs
