// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/ftqsy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "ftqsy/rig/recording_rig_control.h"
#include "ftqsy/serial/recording_serial.h"
#include "ftqsy/system_devices.h"

namespace bbs {
namespace {

using std::chrono::seconds;
using Log = std::vector<std::string>;

// The device names of the system built: a path on POSIX, COMn on Windows.
#ifdef _WIN32
constexpr const char* kDevice = "COM5";
// The second form in which Windows takes a port name, used to see the name come back unchanged in
// an error line.
constexpr const char* kOtherDevice = "\\\\.\\COM8";
// Only has to pass the check of the name's form; the error "not a terminal device" comes from the
// fault hook.
constexpr const char* kNoTerminal = "COM9";
// A device name of the other system, which must be refused here.
constexpr const char* kNoDeviceName = "/dev/ttyUSB0";
constexpr const char* kNoDeviceNameEither = "COMx";
// The words for a device in the refusal of a wrong PORT.
constexpr const char* kDeviceForm = "a port COMn";
// Written out in full and not taken from FtqsyBanner, so that a change in the wording shows up as
// a failed test.
constexpr std::string_view kBanner =
    "FT-757 GX qsy routine.  Usage: ftqsy port(0-3, COMn or tcp:host:port) rate frequency delay\r\n";
constexpr std::string_view kPortUsage =
    "  PORT       0 to 3 for COM1 to COM4, or a port COMn (also \\\\.\\COMn)\n"
    "             such as COM5: an FT-757 GX on that line;\n"
    "             or tcp:HOST:PORT";
#else
constexpr const char* kDevice = "/dev/ttyUSB0";
constexpr const char* kOtherDevice = "/dev/ttyUSB7";
// Accepted as a device because it starts with a slash; the error "not a terminal device" comes
// from the fault hook.
constexpr const char* kNoTerminal = "/tmp/x";
// Without a leading slash a name is no device path, even when /dev holds a device so called.
constexpr const char* kNoDeviceName = "ttyUSB0";
constexpr const char* kNoDeviceNameEither = "COM2";
constexpr const char* kDeviceForm = "a device path";
constexpr std::string_view kBanner =
    "FT-757 GX qsy routine.  Usage: ftqsy port(0-3, /dev/... or tcp:host:port) rate frequency delay\r\n";
constexpr std::string_view kPortUsage =
    "  PORT       0 to 3 for /dev/ttyS0 to /dev/ttyS3, or the path of a serial\n"
    "             device such as /dev/ttyUSB0: an FT-757 GX on that line;\n"
    "             or tcp:HOST:PORT";
#endif

// Comes from the function under test, so a comparison with it shows where the usage goes and that
// it is whole. The wording is checked through kPortUsage alone.
const std::string kUsage = FtqsyUsage(SystemPortNaming());

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// One run with its own recorders. Serial line and rig control are both offered to the program, so
// a test can check that the one not chosen was left untouched.
struct FtqsyRun {
  ScriptedConsole console;
  RecordingSerialLine line;
  RecordingRigControl rig;

  int Run(std::vector<std::string> args) {
    Platform platform;
    platform.console = &console;
    // The braces fill Station in the order of its members: serial, rig, ports.
    return RunFtqsy(platform, Station{&line, &rig, &SystemPortNaming()}, Params(std::move(args)));
  }
};

// The log entries of sending `bytes` to the UART at `base`: a look at the
// line status before every byte.
Log Sent(unsigned base, std::string_view bytes) {
  // Assumes a transmitter that is ready at the first look, so there is one status entry per byte.
  // For base 0x3F8 and byte 0x78 the entries are "in 03FD" and "out 03F8 78"; the line status
  // register lies 5 above the base.
  Log log;
  char entry[32];
  for (const char c : bytes) {
    std::snprintf(entry, sizeof entry, "in %04X", base + 5);
    log.push_back(entry);
    // Without the cast a byte such as 0xCD would be negative where char is signed, and would print
    // as FFFFFFCD.
    std::snprintf(entry, sizeof entry, "out %04X %02X", base, static_cast<unsigned char>(c));
    log.push_back(entry);
  }
  return log;
}

// Joins the parts in the order given, so an expected log can be written stage by stage.
Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The pairs 12 34 56 78 from last to first, then the command byte 0x0A.
const std::string kBlock12345678("\x78\x56\x34\x12\x0A", 5);

// The four listed rates differ only in the top three bits of the byte; the low bits 00011 mean
// 8N1. Other rates lose their high byte: 300 is 0x012C and gives 2C, 19200 is 0x4B00 and gives 00.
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
    // No port is selected and the base address stays 0: InitPort goes by the port number it is
    // given.
    SerialPort serial{line};
    InitPort(serial, 1, c.rate);
    EXPECT_EQ(line.log(), Log{c.entry});
  }
}

// The whole run for each port: the BIOS data area entry for ports 2 and 3
// only, SelectPort before InitPort, and a look at the line status before
// each of the five bytes, in block order, at the port's base address.
TEST(FtqsyRun, EachPortGetsItsBaseAddressAndOnlyPorts2And3TheBiosEntry) {
  // The first number of a BIOS entry is the offset in the table of port addresses, two bytes for
  // each port: 2 * 2 = 4 and 3 * 2 = 6. The second is the base address.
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
    // Compares the whole log, so an extra access or a changed order fails too. With delay 0 the
    // drain is the last entry.
    EXPECT_EQ(run.line.log(), Concat({c.before_init, {c.init}, Sent(c.base, kBlock12345678), {"drain"}}));
    EXPECT_EQ(run.console.output(), kBanner);
  }
}

// The device is named before the line is set up, and from there on the run is that of port 0:
// "init 0" and base address 0x3F8.
TEST(FtqsyRun, DevicePathTakesThePlaceOfTheFirstPortWithoutBiosEntry) {
  FtqsyRun run;
  EXPECT_EQ(run.Run({kDevice, "9600", "12345678", "0"}), 0);
  EXPECT_EQ(run.line.log(),
            Concat({{std::string("device ") + kDevice, "init 0 E3"}, Sent(0x3F8, kBlock12345678), {"drain"}}));
}

// Only the form of the name counts, not whether such a device exists, so "/" passes on POSIX. On
// Windows the letters COM may be in either case, but a number must follow and nothing may come
// after it.
TEST(FtqsyDevice, NamesOfTheSystemBuilt) {
  const struct {
    const char* port;
    bool device;
  } cases[] = {
#ifdef _WIN32
      {"COM1", true}, {"com12", true}, {"\\\\.\\COM5", true}, {"\\\\.\\cOm7", true}, {"COM", false},
      {"COM5:", false}, {"COMx", false}, {"\\\\.\\", false}, {"LPT1", false}, {"/dev/ttyS0", false},
#else
      {"/dev/ttyS0", true}, {"/dev/ttyUSB0", true}, {"/", true}, {"dev/ttyS0", false}, {"COM1", false},
      {"\\\\.\\COM5", false},
#endif
      {"", false}, {"0", false}, {"tcp:localhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(SystemPortNaming().names_device(c.port), c.device);
  }
}

TEST(FtqsySendString, WaitsForTransmitterEmptyBitAlone) {
  RecordingSerialLine line;
  SerialPort serial{line};
  SelectPort(serial, 1);
  // 0xDF is 1101 1111, all bits but 0x20; 0x40 is bit 6 alone. Code that tested for any set bit,
  // or for bit 6, would send too early.
  line.QueueReads({0x00, 0xDF, 0x40});  // every status bit but 5, then shift register empty only
  SendString(serial, ShortString<255>("AB"));
  // Three looks use up the queued values and the fourth finds the transmitter ready, so A (0x41)
  // goes out; B needs a single look. SelectPort itself leaves no entry for port 1.
  EXPECT_EQ(line.log(), (Log{"in 02FD", "in 02FD", "in 02FD", "in 02FD", "out 02F8 41", "in 02FD", "out 02F8 42"}));

  SendString(serial, ShortString<255>(""));
  // An empty text causes no look at the line status either: the log keeps its seven entries.
  EXPECT_EQ(line.log().size(), 7u);
}

// The first character is the high nibble, so a lone "4" gives 0x40 and not 0x04. A bad character
// spoils its own nibble only: "9z" keeps the 9.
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

// On the serial line a short or odd frequency is sent and not refused. "123" splits into "12", "3"
// and two empty pieces, giving 12 30 00 00, and goes out as 00 00 30 12 0A.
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

// One second is 75000 steps. 32767 * 75000 = 2457525000 exceeds the signed 32-bit limit of
// 2147483647, yet has to stay a wait. For negative delays, -28633 is the last whose product fits
// 32 bits; -32768 would wrap to a positive number, but must not wait. 65537 is 65536 + 1 and
// leaves 1.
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
      // Guards the index size() - 2 below, which would wrap on a shorter log.
      ASSERT_GE(log.size(), 2u);
      // The drain stands directly before the pause, so the delay counts from the moment the last
      // byte is out and not from when it was queued.
      EXPECT_EQ(log[log.size() - 2], "drain");
      EXPECT_EQ(log.back(), "pause " + std::to_string(c.wait.count()) + "ns");
    } else {
      // No delay means no pause entry at all, not one of 0 ns.
      EXPECT_EQ(log.back(), "drain");
    }
  }
}

TEST(FtqsyRun, BannerComesBeforeThePortIsTouched) {
  FtqsyRun run;
  std::string shown_before_port;
  // The hook sees each entry of the serial line as it happens. Here it injects no fault, as it
  // returns 0, but copies what the console shows at the first entry.
  run.line.SetFaultHook([&](const std::string&) {
    // The added bar makes the copy non-empty even if no banner was shown, so a later entry cannot
    // replace the first copy and hide a late banner.
    if (shown_before_port.empty()) shown_before_port = run.console.output() + "|";
    return 0;
  });
  EXPECT_EQ(run.Run({"0", "0", "", ""}), 0);
  EXPECT_EQ(shown_before_port, std::string(kBanner) + "|");
  EXPECT_EQ(run.line.log().front(), "init 0 00");
  EXPECT_EQ(run.line.written(), std::string("\x00\x00\x00\x00\x0A", 5));
}

// Each mistake names its parameter on standard error, shows the usage there,
// and ends with 64 after the banner: no device is opened and nothing is sent.
TEST(FtqsyRun, WrongParametersAreRefusedBeforeAnythingIsSent) {
  // The number of parameters comes first: "--hlep" alone is taken as PORT, and RATE is the one
  // missing. "-h" asks for help when it stands alone, but among four parameters it is a wrong
  // PORT. A rate has to be a number as a whole, so "4800baud" fails, and it is checked for a
  // daemon too, although it is not used there.
  const struct {
    std::vector<std::string> args;
    std::string line;  // the start of the first line on standard error
  } cases[] = {
      {{}, "ftqsy: PORT is missing: 4 parameters are needed, 0 given"},
      {{"0"}, "ftqsy: RATE is missing"},
      {{"0", "4800"}, "ftqsy: FREQUENCY is missing"},
      {{"0", "4800", "01425000"}, "ftqsy: DELAY is missing: 4 parameters are needed, 3 given"},
      {{"--hlep"}, "ftqsy: RATE is missing"},
      {{"-h", "4800", "01425000", "1"}, "ftqsy: PORT \"-h\" is neither a number"},
      {{kNoDeviceName, "4800", "01425000", "1"},
       "ftqsy: PORT " + Quoted(kNoDeviceName) + " is neither a number 0 to 3, " + kDeviceForm},
      {{kNoDeviceNameEither, "4800", "01425000", "1"}, "ftqsy: PORT " + Quoted(kNoDeviceNameEither)},
      {{"", "4800", "01425000", "1"}, "ftqsy: PORT \"\""},
      {{"1x", "4800", "01425000", "1"}, "ftqsy: PORT \"1x\""},
      {{"0", "fast", "01425000", "1"}, "ftqsy: RATE \"fast\" is not a number"},
      {{kDevice, "", "01425000", "1"}, "ftqsy: RATE \"\" is not a number"},
      {{"0", "4800baud", "01425000", "1"}, "ftqsy: RATE \"4800baud\""},
      {{"tcp:localhost", "fast", "01425000", "1"}, "ftqsy: RATE \"fast\""},
      {{"tcp:", "0", "01425000", "1"}, "ftqsy: PORT \"tcp:\" is no daemon address"},
      {{"tcp:[::1", "0", "01425000", "1"}, "ftqsy: PORT \"tcp:[::1\" is no daemon address"},
      {{"tcp:::1:4532", "0", "01425000", "1"}, "ftqsy: PORT \"tcp:::1:4532\" is no daemon address"},
      {{"tcp:localhost:0", "0", "01425000", "1"}, "ftqsy: PORT \"tcp:localhost:0\" is no daemon address"},
      {{"tcp:127.0.0.1:4532", "0", "0142500A", "1"}, "ftqsy: FREQUENCY \"0142500A\" is not eight digits 0-9"},
      {{"tcp:127.0.0.1:4532", "0", "0142500", "1"}, "ftqsy: FREQUENCY \"0142500\""},
      {{"tcp:127.0.0.1:4532", "0", "0142500a", "1"}, "ftqsy: FREQUENCY \"0142500a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FtqsyRun run;
    EXPECT_EQ(run.Run(c.args), 64);
    EXPECT_TRUE(run.line.log().empty());
    EXPECT_TRUE(run.rig.log().empty());
    EXPECT_EQ(run.console.output(), kBanner);
    const std::string& errors = run.console.errors();
    // Only the start is compared, since some lines in the table are cut short.
    EXPECT_EQ(errors.substr(0, c.line.size()), c.line) << errors;
    const std::size_t first_line_end = errors.find('\n');
    // With npos the next line would start at npos + 1, which is 0, and compare the whole text.
    ASSERT_NE(first_line_end, std::string::npos);
    // After the first line comes the usage and nothing else.
    EXPECT_EQ(errors.substr(first_line_end + 1), kUsage);
  }
}

TEST(FtqsyRun, HelpAndVersionGoToStandardOutputAlone) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    FtqsyRun run;
    EXPECT_EQ(run.Run({option}), 0);
    EXPECT_EQ(run.console.output(), kUsage);
    EXPECT_EQ(run.console.errors(), "");
    EXPECT_TRUE(run.line.log().empty());
  }
  // A new run, because the consoles in the loop already hold the help text.
  FtqsyRun run;
  EXPECT_EQ(run.Run({"--version"}), 0);
  EXPECT_EQ(run.console.output(), std::string("ftqsy ") + BBS_VERSION + "\n");
  EXPECT_TRUE(run.line.log().empty());
  EXPECT_NE(kUsage.find(kPortUsage), std::string::npos) << kUsage;
}

// A number is well formed as a PORT, so the run ends with 0 and without the usage. 65540 is 65536
// + 4: cut to 16 bits it is 4, which is outside the table as well.
TEST(FtqsyRun, PortOutsideTheTableIsReportedAndNothingIsSent) {
  for (const char* port : {"4", "-1", "7", "65540"}) {
    SCOPED_TRACE(port);
    FtqsyRun run;
    EXPECT_EQ(run.Run({port, "9600", "12345678", "1"}), 0);
    EXPECT_TRUE(run.line.log().empty());
    const std::string& out = run.console.output();
    // ASSERT, because substr below throws when the output is shorter than the banner.
    ASSERT_EQ(out.substr(0, kBanner.size()), kBanner);
    const std::string message = out.substr(kBanner.size());
    // "the ports are " has 14 characters, so "0 to 3" must follow it directly. If both were
    // missing, npos + 14 would wrap to 13 and still differ from npos.
    EXPECT_EQ(message.find("0 to 3"), message.find("the ports are ") + 14) << message;
    EXPECT_NE(message.find(std::string("or a device such as ") + kDevice + "."), std::string::npos) << message;
    EXPECT_EQ(message.find("\r\n"), message.size() - 2) << message;
  }
}

TEST(FtqsyRun, BannerThatCannotBeWrittenEndsTheRunBeforeThePort) {
  FtqsyRun run;
  // Lets the console's writes fail from the first one on with code 101, which becomes the exit
  // status.
  run.console.FailWritesFrom(0, 101);
  EXPECT_EQ(run.Run({"0", "9600", "12345678", "1"}), 101);
  EXPECT_TRUE(run.line.log().empty());
  EXPECT_EQ(run.console.errors(), "ftqsy: the banner cannot be written to standard output\n");
}

// The address in the report tells the stage: 0001:0002 for the set-up, 0001:0003 for the status
// read, 0001:0004 for sending a byte, 0002:0003 for the drain. Code 160 therefore has one wording
// but two addresses. A numbered port is named with its COM number, one higher; a device by its own
// name.
TEST(FtqsyRun, SerialFailureEndsTheRunWithTheRuntimeErrorReportAndALineOnStandardError) {
  const struct {
    const char* port;
    const char* failing;  // the log entry that fails
    int code;
    const char* report;
    // How much of the block went out before the failure. 0x34 is the third byte, so two were sent;
    // at the drain all five were.
    std::size_t bytes_out;
    std::string line;
  } cases[] = {
      {"0", "init 0 E3", 2, "Runtime error 002 at 0001:0002.\r\n", 0, "serial port 0 (COM1): no such device"},
      {kOtherDevice, "init 0 E3", 2, "Runtime error 002 at 0001:0002.\r\n", 0,
       std::string(kOtherDevice) + ": no such device"},
      {"2", "init 2 E3", 5, "Runtime error 005 at 0001:0002.\r\n", 0,
       "serial port 2 (COM3): no permission for the device, another program holds it, or it is a directory"},
      {"0", "init 0 E3", 152, "Runtime error 152 at 0001:0002.\r\n", 0,
       "serial port 0 (COM1): no hardware behind the device"},
      {kNoTerminal, "init 0 E3", 153, "Runtime error 153 at 0001:0002.\r\n", 0,
       std::string(kNoTerminal) + ": not a terminal device"},
      {"0", "in 03FD", 161, "Runtime error 161 at 0001:0003.\r\n", 0,
       "serial port 0 (COM1): the line's output queue could not be read"},
      {"0", "out 03F8 34", 160, "Runtime error 160 at 0001:0004.\r\n", 2,
       "serial port 0 (COM1): the line took no byte for 5 s, or a write to it failed"},
      {"0", "drain", 160, "Runtime error 160 at 0002:0003.\r\n", 5,
       "serial port 0 (COM1): the line took no byte for 5 s, or a write to it failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FtqsyRun run;
    // Fails only the entry that matches exactly; 0 lets the others pass.
    run.line.SetFaultHook([&](const std::string& entry) { return entry == c.failing ? c.code : 0; });
    EXPECT_EQ(run.Run({c.port, "9600", "12345678", "1"}), c.code);
    EXPECT_EQ(run.console.output(), std::string(kBanner) + c.report);
    EXPECT_EQ(run.console.errors(), std::string("ftqsy: ") + c.line + "\n");
    EXPECT_EQ(run.line.written(), kBlock12345678.substr(0, c.bytes_out));
    // A failed run ends without the requested delay of one second.
    EXPECT_EQ(run.line.paused().count(), 0);
  }
}

TEST(FtqsyDaemon, AddressForms) {
  // The port defaults to 4532 and may have leading zeros. Brackets separate an IPv6 address from
  // the port and are not part of the host.
  const struct {
    const char* text;  // after "tcp:"
    const char* host;
    std::uint16_t port;
  } good[] = {
      {"127.0.0.1:4532", "127.0.0.1", 4532}, {"127.0.0.1", "127.0.0.1", 4532}, {"[::1]:4534", "::1", 4534},
      {"[::1]", "::1", 4532},  {"[fe80::1:2]:1", "fe80::1:2", 1}, {"localhost:65535", "localhost", 65535},
      {"shack-pc.local", "shack-pc.local", 4532}, {"rig_2:04536", "rig_2", 4536},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const std::optional<RigAddress> address = ParseRigAddress(c.text);
    // The lines below dereference the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
  // Without brackets "::1:4532" could be an address with or without a port, so it is refused. A
  // port consists of digits alone, with no sign or blank, and brackets take nothing but an IPv6
  // address.
  for (const char* bad : {"", ":4532", "host:", "host:0", "host:65536", "host:123456", "host:45x2", "host:-1",
                          "host:+4532", "host: 4532", "::1", "::1:4532", "[::1", "[]", "[::1]4532", "[::1]:",
                          "[127.0.0.1]", "[::g]", "ho st", "host/x", "host:4532:1", "[::1]:4532x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRigAddress(bad).has_value());
  }
}

TEST(FtqsyDaemon, FrequencyIsEightDecimalDigitsOfTenHertz) {
  // The digits count tens of Hz: 01425000 * 10 = 14250000. The largest value, 999999990, still
  // fits 32 bits.
  const struct {
    const char* frequency;
    std::uint32_t hz;
  } good[] = {
      {"01425000", 14250000}, {"00703000", 7030000}, {"00000001", 10}, {"00000000", 0},
      {"99999999", 999999990}, {"0142500099", 14250000},  // characters after the eighth are ignored
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.frequency);
    // An empty optional compares unequal to any number, so a refusal fails here as well.
    EXPECT_EQ(FrequencyHz(c.frequency), c.hz);
  }
  // Several of these have eight characters, among them a sign, a blank, a point or a letter: the
  // length alone is not enough.
  for (const char* bad : {"", "0142500", "0142500A", "0123ABCD", "+1425000", "-1425000", " 1425000", "1425000 ",
                          "1.425000", "0x142500"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FrequencyHz(bad).has_value());
  }
}

// The daemon gets the number that the program built, the rate plays no part,
// the serial line is never touched, and the delay follows the daemon's report.
TEST(FtqsyDaemon, FrequencyGoesToTheDaemonAndTheDelayFollowsItsReport) {
  // "tcp:" is recognised in any letter case. The rates "$43" and "-1" are numbers, so they pass
  // the check and then have no effect. 00000100 stands for 1000 Hz.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> log;
  } cases[] = {
      {{"tcp:127.0.0.1:4532", "0", "01425000", "1"}, {"set 127.0.0.1 4532 14250000", "pause 1000000000ns"}},
      {{"tcp:127.0.0.1", "9600", "01425000", "2"}, {"set 127.0.0.1 4532 14250000", "pause 2000000000ns"}},
      {{"TCP:[::1]:4534", "$43", "00000100", "0"}, {"set ::1 4534 1000"}},
      {{"Tcp:shack:4536", "-1", "99999999", "soon"}, {"set shack 4536 999999990"}},
      {{"tcp:shack", "0", "00703000", "-1"}, {"set shack 4532 7030000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    FtqsyRun run;
    EXPECT_EQ(run.Run(c.args), 0);
    // The pause is recorded by the rig control and not by the serial line, after the set entry;
    // without a delay the set entry stands alone.
    EXPECT_EQ(run.rig.log(), c.log);
    EXPECT_TRUE(run.line.log().empty());
    EXPECT_EQ(run.console.output(), kBanner);
    EXPECT_EQ(run.console.errors(), "");
  }
}

TEST(FtqsyDaemon, FailureEndsTheRunWithTheRuntimeErrorReportAndALineOnStandardError) {
  // For 162 the program writes its own line, with the frequency and the RPRT number from the
  // outcome; for the other codes the outcome's text is shown as it is.
  const struct {
    RigOutcome outcome;
    const char* report;
    const char* line;
  } cases[] = {
      {{152, 0, "cannot connect: Connection refused"}, "Runtime error 152 at 0003:0001.\r\n",
       "ftqsy: rig-control daemon at [::1]:4532: cannot connect: Connection refused\n"},
      {{160, 0, "no answer from the daemon within 5 s"}, "Runtime error 160 at 0003:0001.\r\n",
       "ftqsy: rig-control daemon at [::1]:4532: no answer from the daemon within 5 s\n"},
      {{161, 0, "the daemon closed the connection in mid-answer"}, "Runtime error 161 at 0003:0001.\r\n",
       "ftqsy: rig-control daemon at [::1]:4532: the daemon closed the connection in mid-answer\n"},
      {{162, -11, "the daemon reported RPRT -11"}, "Runtime error 162 at 0003:0001.\r\n",
       "ftqsy: rig-control daemon at [::1]:4532: refused the frequency 14250000 Hz with RPRT -11\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FtqsyRun run;
    run.rig.Answer(c.outcome);
    EXPECT_EQ(run.Run({"tcp:[::1]", "0", "01425000", "1"}), c.outcome.error);
    EXPECT_EQ(run.console.output(), std::string(kBanner) + c.report);
    // The brackets left out of the host come back in the message, and the default port is shown
    // although it was not typed.
    EXPECT_EQ(run.console.errors(), c.line);
    EXPECT_EQ(run.rig.log(), std::vector<std::string>{"set ::1 4532 14250000"});  // no wait after a failure
  }
}

}  // namespace
}  // namespace bbs
