// ftqsy: sets up a serial port and sends an FT-757 GX transceiver one
// frequency-change command block, then waits the given time.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/platform.h"
#include "common/serial.h"
#include "common/short_string.h"
#include "common/text.h"

namespace bbs {

inline constexpr std::string_view kFtqsyBanner =
    "FT-757 GX qsy routine.  Usage: ftqsy port(0-3 or /dev/...) rate frequency delay\r\n";

// The serial routines' state for the run: the line and the base address of
// the UART that SelectPort chose.
struct SerialPort {
  SerialLine& line;
  std::uint16_t base_address = 0;
};

// Ports 0 to 3: base address from the port table; ports 2 and 3 also enter
// it into the BIOS data area. Any other number has no entry and changes nothing.
void SelectPort(SerialPort& serial, std::int16_t port);
// A device named by its path takes the place of the first port's UART; the
// BIOS data area is not touched.
void SelectDevice(SerialPort& serial, std::string_view path);
// The BIOS parameter byte for a rate: the four listed rates, else the rate's low 8 bits.
std::uint8_t ParameterByte(std::int16_t rate);
void InitPort(SerialPort& serial, std::int16_t port, std::int16_t rate);
// Each byte after the transmitter has reported itself empty.
void SendString(SerialPort& serial, const ShortString<255>& text);

inline constexpr std::string_view HexDigits = "0123456789ABCDEF";
// One byte from a piece of two characters; a character outside HexDigits, or
// a missing one, counts as 0 in its nibble.
std::uint8_t HexPair(std::string_view piece);
// The five-byte command block for a frequency of eight HexDigits.
ShortString<255> CommandBlock(std::string_view frequency);

int RunFtqsy(Platform& platform, const Params& params);

}  // namespace bbs
