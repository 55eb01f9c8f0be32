// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// ftqsy: sends a transceiver one frequency-change command, then waits the
// given time. An FT-757 GX is driven on a serial line with its five-byte
// command block; any other rig through the rig-control daemon that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/short_string.h"
#include "common/text.h"
#include "ftqsy/rig/rig_control.h"
#include "ftqsy/serial/serial.h"

namespace bbs {

// "FT-757 GX qsy routine.  Usage: ...", ended by CR LF, with the system's word
// for a device among the ports.
std::string FtqsyBanner(const PortNaming& ports);
// For --help on standard output, and after a refused parameter on standard error.
std::string FtqsyUsage(const PortNaming& ports);

// The exit status of a refused command line (EX_USAGE).
inline constexpr int kUsageStatus = 64;

// What ftqsy drives besides the console. A run uses one of the two.
struct Station {
  SerialLine* serial = nullptr;       // an FT-757 GX on a serial line
  RigControl* rig = nullptr;          // any rig, through the rig-control daemon
  const PortNaming* ports = nullptr;  // how the system names the serial line's devices
};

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

// The daemon's address from the text after "tcp:": HOST or HOST:PORT, where
// HOST is a name, an IPv4 address or an IPv6 address in brackets and PORT is
// 1 to 65535 (4532 when left out). No value for any other text.
std::optional<RigAddress> ParseRigAddress(std::string_view text);
// The frequency in Hz: its eight characters are the decimal digits of a
// count of 10 Hz, as the command block's BCD pairs are. No value when one of
// the eight is missing or not 0-9; characters after the eighth are ignored.
std::optional<std::uint32_t> FrequencyHz(std::string_view frequency);

int RunFtqsy(Platform& platform, const Station& station, const Params& params);

}  // namespace bbs
