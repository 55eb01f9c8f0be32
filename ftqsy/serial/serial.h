// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The serial line as a program on the PC sees it: the BIOS serial service,
// the BIOS data area and the I/O ports of the UART.
//
// The program drives these exactly as it would drive the hardware, so a test
// double sees the same calls that the BIOS and the UART would see.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace bbs {

// The UART registers that ftqsy uses, as offsets from the port's base address,
// and the line status bits.
inline constexpr std::uint16_t kTransmitRegister = 0;
inline constexpr std::uint16_t kLineStatusRegister = 5;
inline constexpr std::uint8_t kTransmitterEmpty = 0x20;  // holding register empty: the next byte may go
inline constexpr std::uint8_t kTransmitterIdle = 0x40;   // shift register empty as well: the line is quiet

// How a system names a serial device in ftqsy's PORT parameter, and the words
// ftqsy's texts use for such names. Each system's line has its own
// (posix_serial.cpp, win_serial.cpp).
struct PortNaming {
  // Whether PORT names a device directly, to be given to UseDevice().
  bool (*names_device)(std::string_view port);
  std::string_view banner;   // in the banner's "port(0-3, ... or tcp:host:port)"
  std::string_view usage;    // the usage's lines on PORT for a serial line, each ended by "\n"
  std::string_view form;     // what a refused PORT is not: "a device path beginning with \"/\""
  std::string_view example;  // a device, in the message for a port number outside 0 to 3
};

// Every operation that can fail returns a DOS error number (0 on success).
class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // BIOS serial service 00h: initialises serial port `port` (0 to 3) at the
  // line setting of the parameter byte (bits 7-5 rate, 4-3 parity, 2 stop
  // bits, 1-0 data bits). The status the service hands back is not used.
  virtual int InitializePort(std::int16_t port, std::uint8_t parameter) = 0;

  // Writes a word into the BIOS data area (segment 0040h) at `offset`.
  virtual int WriteBiosWord(std::uint16_t offset, std::uint16_t value) = 0;

  // Reads the byte at an I/O port address (the UART's line status register).
  virtual int ReadIoPort(std::uint16_t address, std::uint8_t* value) = 0;

  // Writes a byte to an I/O port address (the UART's transmitter register).
  virtual int WriteIoPort(std::uint16_t address, std::uint8_t value) = 0;

  // Not on the PC: the next InitializePort opens this device (a name that
  // the system's PortNaming takes for one) in place of the port its number names.
  virtual void UseDevice(std::string_view path) = 0;

  // Returns once every byte written has left the line.
  virtual int Drain() = 0;

  // Lets the time pass without using the processor.
  virtual void Pause(std::chrono::nanoseconds duration) = 0;
};

}  // namespace bbs
