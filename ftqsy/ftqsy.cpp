// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/ftqsy.h"

#include <chrono>
#include <ratio>
#include <string>

#include "common/errors.h"
#include "ftqsy/device_errors.h"

namespace bbs {

namespace {

// Run-time error locations: module 1 is the serial routines, module 2 the
// program, module 3 the rig-control daemon.
constexpr Location kSelectLocation = At(1, 1);
constexpr Location kInitLocation = At(1, 2);
constexpr Location kStatusLocation = At(1, 3);
constexpr Location kTransmitLocation = At(1, 4);
constexpr Location kBannerLocation = At(2, 1);
constexpr Location kMessageLocation = At(2, 2);
constexpr Location kDrainLocation = At(2, 3);
constexpr Location kDaemonLocation = At(3, 1);

constexpr std::uint16_t kBios3rdPortEntry = 0x0004;  // 0040:0004
constexpr std::uint16_t kBios4thPortEntry = 0x0006;  // 0040:0006
// Goes out as the last of the five bytes that CommandBlock builds.
constexpr char kFrequencyCommand = 0x0A;

struct PortEntry {
  std::uint16_t base_address;
  std::uint16_t bios_entry;  // 0: none
};
// Indexed by the port number, so callers check the range first. Port 2, for example, has base
// address 0x3E8 and its BIOS word at 0040:0004.
constexpr PortEntry kPortTable[4] = {{0x3F8, 0}, {0x2F8, 0}, {0x3E8, kBios3rdPortEntry}, {0x2E8, kBios4thPortEntry}};

// One counting step lasts 1/75000 s, so a delay of 1 waits about a second.
using CountingSteps = std::chrono::duration<std::int64_t, std::ratio<1, 75000>>;
// The largest delay, 32767, gives 2457525000 steps, more than a signed 32-bit number holds; the
// product is therefore formed in 64 bits.
constexpr std::int64_t kStepsPerDelay = 75000;

constexpr std::string_view kDaemonPrefix = "tcp:";

bool IsPortNumber(std::int16_t port) { return port >= 0 && port <= 3; }

// Numbers are held in 16 bits: the low half of the converted value, and 0
// when the text is no number.
std::int16_t NumberParameter(std::string_view text) {
  // For example, 65537 becomes 1 and 40000 becomes -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ParseNumber(text).value & 0xFFFF));
}

// The command line, once every parameter has passed.
struct Request {
  // Tells which fields count: port for kPort, device for kDevice, daemon and hz for kDaemon. Rate,
  // frequency and delay are filled in for every target.
  enum class Target { kPort, kDevice, kDaemon } target = Target::kPort;
  std::int16_t port = 0;
  // A view into the parameters, as frequency is, so they must outlive the request.
  std::string_view device;
  RigAddress daemon;
  std::int16_t rate = 0;
  std::string_view frequency;
  std::uint32_t hz = 0;  // the daemon's frequency
  std::int16_t delay = 0;
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reads the four parameters into *request; gives the line that says which
// one is wrong, or "" when all of them pass.
std::string ReadParameters(const Params& params, const PortNaming& ports, Request* request) {
  // The number of parameters given is also the index of the first one missing: with two given,
  // kNames[2] names FREQUENCY.
  static constexpr const char* kNames[4] = {"PORT", "RATE", "FREQUENCY", "DELAY"};
  if (params.count() < 4)
    return std::string(kNames[params.count()]) + " is missing: 4 parameters are needed, " +
           std::to_string(params.count()) + " given";

  const std::string_view port = params[1];
  // Device names are tried first, then the tcp: prefix in either case, and a number last.
  if (ports.names_device(port)) {
    request->target = Request::Target::kDevice;
    request->device = port;
  } else if (EqualsIgnoreCase(port.substr(0, kDaemonPrefix.size()), kDaemonPrefix)) {
    const std::optional<RigAddress> address = ParseRigAddress(port.substr(kDaemonPrefix.size()));
    if (!address)
      return "PORT " + Quoted(port) + " is no daemon address: tcp:HOST or tcp:HOST:PORT, with an IPv6 HOST in brackets";
    request->target = Request::Target::kDaemon;
    request->daemon = *address;
  } else if (ParseNumber(port).ok()) {
    // The range is not tested here. A port such as 7 passes, and RunFtqsy answers it with a
    // message of its own.
    request->port = NumberParameter(port);
  } else {
    return "PORT " + Quoted(port) + " is neither a number 0 to 3, " + std::string(ports.form) + ", nor tcp:HOST:PORT";
  }

  if (!ParseNumber(params[2]).ok()) return "RATE " + Quoted(params[2]) + " is not a number";
  request->rate = NumberParameter(params[2]);

  // On the serial line the text is taken as it is, since HexPair counts what is no digit as 0.
  // Only the daemon needs a real number, so only there can the frequency be refused.
  request->frequency = params[3];
  if (request->target == Request::Target::kDaemon) {
    const std::optional<std::uint32_t> hz = FrequencyHz(params[3]);
    if (!hz) return "FREQUENCY " + Quoted(params[3]) + " is not eight digits 0-9, which a rig-control daemon needs";
    request->hz = *hz;
  }
  // Text that is no number is not refused here; it gives 0, which means no wait.
  request->delay = NumberParameter(params[4]);
  return "";
}

// A delay of 2 makes 150000 steps, which is 2 seconds. Zero and negative delays give no wait at
// all.
std::chrono::nanoseconds Wait(std::int16_t delay) {
  const std::int64_t steps = std::int64_t{delay} * kStepsPerDelay;
  return steps >= 1 ? std::chrono::duration_cast<std::chrono::nanoseconds>(CountingSteps(steps))
                    : std::chrono::nanoseconds::zero();
}

// Words the failure for the user only; the caller passes the error on with its number unchanged.
std::string SerialFailure(int code) {
  switch (code) {
    case err::kFileNotFound:
    case err::kPathNotFound:
      return "no such device";
    case err::kAccessDenied:
      return "no permission for the device, another program holds it, or it is a directory";
    case err::kNotReady:
      return "no hardware behind the device";
    case device_err::kUnknownCommand:
      return "not a terminal device";
    case err::kWriteFault:
      return "the line took no byte for 5 s, or a write to it failed";
    case device_err::kReadFault:
      return "the line's output queue could not be read";
    default:
      return "run-time error " + std::to_string(code);
  }
}

int SendOnSerialLine(Console& console, SerialLine& line, const Request& request) {
  const std::string device = request.target == Request::Target::kDevice
                                 ? std::string(request.device)
                                 : "serial port " + std::to_string(request.port) + " (COM" +
                                       std::to_string(request.port + 1) + ")";
  try {
    // The order matters: selecting sets the base address that SendString uses, and the line gets
    // its rate before the first byte goes out.
    SerialPort serial{line};
    if (request.target == Request::Target::kDevice)
      SelectDevice(serial, request.device);
    else
      SelectPort(serial, request.port);
    // For a device, request.port is still its default 0, which fits the first port's base address
    // set by SelectDevice.
    InitPort(serial, request.port, request.rate);
    SendString(serial, CommandBlock(request.frequency));
    // Every byte has left the line before the wait begins and the program ends.
    Check(serial.line.Drain(), kDrainLocation);
  } catch (const RuntimeFault& fault) {
    console.WriteError("ftqsy: " + device + ": " + SerialFailure(fault.code) + "\n");
    // Rethrown after the plain message, so the failure still reaches RunProgram and the wait below
    // is skipped.
    throw;
  }
  // Outside the try block, because the command is already out and a delay of 0 needs no call.
  if (const auto wait = Wait(request.delay); wait.count() > 0) line.Pause(wait);
  return 0;
}

int SetThroughDaemon(Console& console, RigControl& rig, const Request& request) {
  const RigOutcome outcome = rig.SetFrequency(request.daemon, request.hz);
  if (outcome.error != 0) {
    // ParseRigAddress stores an IPv6 host without its brackets. A colon can only come from such a
    // host, and the brackets are put back so that the port stays distinct from the address.
    const bool ipv6 = request.daemon.host.find(':') != std::string::npos;
    const std::string where = ipv6 ? "[" + request.daemon.host + "]" : request.daemon.host;
    std::string line = "ftqsy: rig-control daemon at " + where + ":" + std::to_string(request.daemon.port) + ": ";
    // Here the daemon did answer, so its own code is shown along with the frequency; for other
    // errors the outcome brings the reason as text.
    if (outcome.error == device_err::kGeneralFailure)
      line += "refused the frequency " + std::to_string(request.hz) + " Hz with RPRT " +
              std::to_string(outcome.daemon_code);
    else
      line += outcome.reason;
    console.WriteError(line + "\n");
    RaiseRuntimeError(outcome.error, kDaemonLocation);
  }
  // The wait comes after the daemon's report, as on the serial line after the drain.
  if (const auto wait = Wait(request.delay); wait.count() > 0) rig.Pause(wait);
  return 0;
}

// Tests single characters only, not the form of the name. The underscore is accepted along with
// letters, digits, "-" and ".".
bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Letters are raised to capitals before the lookup, so both cases pass. The dot admits an IPv4
// tail; a zone after "%" is refused.
bool IsIpv6Character(char c) { return HexDigits.find(UpperAscii(c)) != std::string_view::npos || c == ':' || c == '.'; }

}  // namespace

std::string FtqsyBanner(const PortNaming& ports) {
  return "FT-757 GX qsy routine.  Usage: ftqsy port(0-3, " + std::string(ports.banner) +
         " or tcp:host:port) rate frequency delay\r\n";
}

std::string FtqsyUsage(const PortNaming& ports) {
  return "Usage: ftqsy PORT RATE FREQUENCY DELAY\n"
         "Sends a transceiver the command to change to FREQUENCY, then waits.\n" +
         std::string(ports.usage) +
         "             or tcp:HOST:PORT, any rig that a rig-control daemon (rigctld)\n"
         "             holds; HOST a name, an IPv4 address or an IPv6 address in\n"
         "             brackets, PORT 4532 when it is left out (tcp:HOST)\n"
         "  RATE       1200, 2400, 4800 or 9600 baud (8 data bits, no parity, 1 stop\n"
         "             bit), or a BIOS serial parameter byte from 0 to 255; with tcp:\n"
         "             a number all the same, which is not used\n"
         "  FREQUENCY  eight digits (0-9, A-F), most significant first; with tcp:\n"
         "             eight digits 0-9 in units of 10 Hz (01425000 is 14.25 MHz)\n"
         "  DELAY      seconds to wait after the command (0: none)\n";
}

void SelectPort(SerialPort& serial, std::int16_t port) {
  // A number outside the table leaves the base address and the BIOS words untouched.
  if (!IsPortNumber(port)) return;
  const PortEntry& entry = kPortTable[port];
  serial.base_address = entry.base_address;
  // The BIOS finds the third and fourth port only through its data area; the
  // entry is written whatever it held and outlives the program.
  if (entry.bios_entry != 0) Check(serial.line.WriteBiosWord(entry.bios_entry, entry.base_address), kSelectLocation);
}

void SelectDevice(SerialPort& serial, std::string_view path) {
  serial.line.UseDevice(path);
  // The first port's base address stands in for the device, so SendString can form its register
  // addresses the same way for both kinds of target.
  serial.base_address = kPortTable[0].base_address;
}

// The four named rates differ only in the top three bits; the low five stand for 8 data bits, no
// parity and 1 stop bit. Any other number gives its low byte: 227 is 0xE3, the same as 9600, and
// 300 becomes 0x2C.
std::uint8_t ParameterByte(std::int16_t rate) {
  switch (rate) {
    case 9600:
      return 0xE3;
    case 4800:
      return 0xC3;
    case 2400:
      return 0xA3;
    case 1200:
      return 0x83;
    default:  // any BIOS parameter byte can be given as a decimal number
      return static_cast<std::uint8_t>(rate & 0xFF);
  }
}

// Comes after SelectPort or SelectDevice, since the line must know its target before it is set up.
void InitPort(SerialPort& serial, std::int16_t port, std::int16_t rate) {
  Check(serial.line.InitializePort(port, ParameterByte(rate)), kInitLocation);
}

void SendString(SerialPort& serial, const ShortString<255>& text) {
  for (const char c : text.value()) {
    std::uint8_t status = 0;
    // The status is read anew until the transmitter is empty, so that no byte overwrites one still
    // waiting. The loop has no limit of its own: it ends with that bit or with an error from the
    // read.
    do Check(serial.line.ReadIoPort(serial.base_address + kLineStatusRegister, &status), kStatusLocation);
    while (!(status & kTransmitterEmpty));
    // The cast keeps bytes from 0x80 up, which may be negative as char, at their value from 0 to
    // 255.
    Check(serial.line.WriteIoPort(serial.base_address + kTransmitRegister, static_cast<std::uint8_t>(c)),
          kTransmitLocation);
  }
}

// Two digits make one byte, "42" giving 0x42. A missing or unknown digit counts as 0, so "7" gives
// 0x70 and "G5" gives 0x05.
std::uint8_t HexPair(std::string_view piece) {
  const auto nibble = [&](std::size_t i) -> unsigned {
    if (i >= piece.size()) return 0;
    const std::size_t at = HexDigits.find(piece[i]);
    return at == std::string_view::npos ? 0 : static_cast<unsigned>(at);
  };
  return static_cast<std::uint8_t>(nibble(0) * 16 + nibble(1));
}

// "01425000" splits into 01, 42, 50 and 00 and goes out as 00 50 42 01 0A.
ShortString<255> CommandBlock(std::string_view frequency) {
  // Piece n is characters 2n-1 and 2n; characters after the eighth are ignored.
  const auto piece = [&](std::size_t n) {
    const std::size_t from = 2 * (n - 1);
    // substr throws when it starts beyond the end, so a short text is tested first. "014" gives
    // the pieces "01" and "4" and two empty ones, which become 0.
    return from < frequency.size() ? frequency.substr(from, 2) : std::string_view();
  };
  // Given most significant pair first, the frequency goes out least significant pair first.
  const char block[5] = {static_cast<char>(HexPair(piece(4))), static_cast<char>(HexPair(piece(3))),
                         static_cast<char>(HexPair(piece(2))), static_cast<char>(HexPair(piece(1))),
                         kFrequencyCommand};
  // The length is given because the block may hold zero bytes and has no terminator.
  return ShortString<255>(std::string_view(block, sizeof block));
}

// Takes HOST, HOST:PORT, [IPV6] and [IPV6]:PORT, and gives nothing for any other form. Both
// branches leave in rest whatever follows the host, so the port is read in one place.
std::optional<RigAddress> ParseRigAddress(std::string_view text) {
  RigAddress address;
  std::string_view rest;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view host = text.substr(1, close - 1);
    // Brackets are for IPv6 alone: a name inside them has no colon and is refused, as are empty
    // brackets.
    if (host.find(':') == std::string_view::npos) return std::nullopt;
    for (const char c : host)
      if (!IsIpv6Character(c)) return std::nullopt;
    address.host = host;
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    // Without a colon the length is npos, and substr takes the whole text.
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host)
      if (!IsHostNameCharacter(c)) return std::nullopt;
    address.host = host;
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  // With no port given, the address keeps the default that RigAddress starts with.
  if (rest.empty()) return address;
  // ":PORT", decimal digits only; an IPv6 address without brackets stops here too.
  const std::string_view digits = rest.substr(1);
  // Five digits at most keep the number below 100000, so the sum cannot overflow. A colon with
  // nothing after it is refused.
  if (rest[0] != ':' || digits.empty() || digits.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Port 0 and 65536 to 99999 are refused here, so the cast to 16 bits loses nothing.
  if (port == 0 || port > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

std::optional<std::uint32_t> FrequencyHz(std::string_view frequency) {
  // A short text is refused, not filled with zeros as CommandBlock does; characters after the
  // eighth are ignored in both.
  if (frequency.size() < 8) return std::nullopt;
  std::uint32_t tens = 0;
  for (const char c : frequency.substr(0, 8)) {
    if (c < '0' || c > '9') return std::nullopt;
    tens = tens * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // "01425000" is 1425000 tens, or 14250000 Hz. The largest result, 999999990, fits in 32 bits.
  return tens * 10;
}

int RunFtqsy(Platform& platform, const Station& station, const Params& params) {
  Console& console = *platform.console;
  const PortNaming& ports = *station.ports;
  // Help and version count only as the sole parameter. They are answered before RunProgram, so no
  // banner precedes them, and the result of the flush becomes the exit status.
  if (params.count() == 1 && (params[1] == "--help" || params[1] == "-h")) {
    console.Write(FtqsyUsage(ports));
    return console.Flush();
  }
  if (params.count() == 1 && params[1] == "--version") {
    console.Write("ftqsy " BBS_VERSION "\n");
    return console.Flush();
  }
  return RunProgram(console, [&] {
    // The banner is out before the port is touched.
    int shown = console.Write(FtqsyBanner(ports));
    // Flushed only after a good write, so shown keeps the first error.
    if (shown == 0) shown = console.Flush();
    if (shown != 0) {
      console.WriteError("ftqsy: the banner cannot be written to standard output\n");
      RaiseRuntimeError(shown, kBannerLocation);
    }

    Request request;
    if (const std::string wrong = ReadParameters(params, ports, &request); !wrong.empty()) {
      console.WriteError("ftqsy: " + wrong + "\n" + FtqsyUsage(ports));
      return kUsageStatus;
    }
    if (request.target == Request::Target::kDaemon) return SetThroughDaemon(console, *station.rig, request);
    // Ends with status 0 after a message on standard output, before the serial line is used. The
    // test is for kPort alone, because port means nothing for the daemon and stays 0 for a device.
    if (request.target == Request::Target::kPort && !IsPortNumber(request.port)) {
      Check(console.Write("No serial port " + std::to_string(request.port) +
                          ": the ports are 0 to 3 (COM1 to COM4), or a device such as " +
                          std::string(ports.example) + ".\r\n"),
            kMessageLocation);
      return 0;
    }
    return SendOnSerialLine(console, *station.serial, request);
  });
}

}  // namespace bbs
