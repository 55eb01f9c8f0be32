#include "ftqsy/ftqsy.h"

#include <chrono>
#include <ratio>

#include "common/errors.h"

namespace bbs {

namespace {

// Run-time error locations: module 1 is the serial routines, module 2 the program.
constexpr Location kSelectLocation = 0x00010001;
constexpr Location kInitLocation = 0x00010002;
constexpr Location kStatusLocation = 0x00010003;
constexpr Location kTransmitLocation = 0x00010004;
constexpr Location kBannerLocation = 0x00020001;
constexpr Location kMessageLocation = 0x00020002;
constexpr Location kDrainLocation = 0x00020003;

constexpr std::uint16_t kBios3rdPortEntry = 0x0004;  // 0040:0004
constexpr std::uint16_t kBios4thPortEntry = 0x0006;  // 0040:0006
constexpr std::uint16_t kTransmitRegister = 0;
constexpr std::uint16_t kLineStatusRegister = 5;
constexpr std::uint8_t kTransmitterEmpty = 0x20;
constexpr char kFrequencyCommand = 0x0A;

struct PortEntry {
  std::uint16_t base_address;
  std::uint16_t bios_entry;  // 0: none
};
constexpr PortEntry kPortTable[4] = {{0x3F8, 0}, {0x2F8, 0}, {0x3E8, kBios3rdPortEntry}, {0x2E8, kBios4thPortEntry}};

// One counting step lasts 1/75000 s, so a delay of 1 waits about a second.
using CountingSteps = std::chrono::duration<std::int64_t, std::ratio<1, 75000>>;
constexpr std::int64_t kStepsPerDelay = 75000;

bool IsPortNumber(std::int16_t port) { return port >= 0 && port <= 3; }

// Numbers are held in 16 bits: the low half of the converted value, and 0
// when the text is no number.
std::int16_t NumberParameter(std::string_view text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ParseNumber(text).value & 0xFFFF));
}

}  // namespace

void SelectPort(SerialPort& serial, std::int16_t port) {
  if (!IsPortNumber(port)) return;
  const PortEntry& entry = kPortTable[port];
  serial.base_address = entry.base_address;
  // The BIOS finds the third and fourth port only through its data area; the
  // entry is written whatever it held and outlives the program.
  if (entry.bios_entry != 0) Check(serial.line.WriteBiosWord(entry.bios_entry, entry.base_address), kSelectLocation);
}

void SelectDevice(SerialPort& serial, std::string_view path) {
  serial.line.UseDevice(path);
  serial.base_address = kPortTable[0].base_address;
}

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

void InitPort(SerialPort& serial, std::int16_t port, std::int16_t rate) {
  Check(serial.line.InitializePort(port, ParameterByte(rate)), kInitLocation);
}

void SendString(SerialPort& serial, const ShortString<255>& text) {
  for (const char c : text.value()) {
    std::uint8_t status = 0;
    do Check(serial.line.ReadIoPort(serial.base_address + kLineStatusRegister, &status), kStatusLocation);
    while (!(status & kTransmitterEmpty));
    Check(serial.line.WriteIoPort(serial.base_address + kTransmitRegister, static_cast<std::uint8_t>(c)),
          kTransmitLocation);
  }
}

std::uint8_t HexPair(std::string_view piece) {
  const auto nibble = [&](std::size_t i) -> unsigned {
    if (i >= piece.size()) return 0;
    const std::size_t at = HexDigits.find(piece[i]);
    return at == std::string_view::npos ? 0 : static_cast<unsigned>(at);
  };
  return static_cast<std::uint8_t>(nibble(0) * 16 + nibble(1));
}

ShortString<255> CommandBlock(std::string_view frequency) {
  // Piece n is characters 2n-1 and 2n; characters after the eighth are ignored.
  const auto piece = [&](std::size_t n) {
    const std::size_t from = 2 * (n - 1);
    return from < frequency.size() ? frequency.substr(from, 2) : std::string_view();
  };
  // Given most significant pair first, the frequency goes out least significant pair first.
  const char block[5] = {static_cast<char>(HexPair(piece(4))), static_cast<char>(HexPair(piece(3))),
                         static_cast<char>(HexPair(piece(2))), static_cast<char>(HexPair(piece(1))),
                         kFrequencyCommand};
  return ShortString<255>(std::string_view(block, sizeof block));
}

int RunFtqsy(Platform& platform, const Params& params) {
  return RunProgram(*platform.console, [&] {
    Console& console = *platform.console;
    // The banner is out before the port is touched.
    Check(console.Write(kFtqsyBanner), kBannerLocation);
    Check(console.Flush(), kBannerLocation);

    const std::string_view port_text = params[1];
    const bool device = !port_text.empty() && port_text[0] == '/';
    const std::int16_t port = device ? 0 : NumberParameter(port_text);
    const std::int16_t rate = NumberParameter(params[2]);
    if (!IsPortNumber(port)) {
      Check(console.Write("No serial port " + std::to_string(port) +
                          ": the ports are 0 to 3 (COM1 to COM4), or a device such as /dev/ttyUSB0.\r\n"),
            kMessageLocation);
      return 0;
    }

    SerialPort serial{*platform.serial};
    if (device)
      SelectDevice(serial, port_text);
    else
      SelectPort(serial, port);
    InitPort(serial, port, rate);
    SendString(serial, CommandBlock(params[3]));
    // Every byte has left the line before the wait begins and the program ends.
    Check(serial.line.Drain(), kDrainLocation);

    const std::int64_t steps = std::int64_t{NumberParameter(params[4])} * kStepsPerDelay;
    if (steps >= 1) serial.line.Pause(std::chrono::duration_cast<std::chrono::nanoseconds>(CountingSteps(steps)));
    return 0;
  });
}

}  // namespace bbs
