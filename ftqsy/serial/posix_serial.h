// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The serial line on a POSIX system: a terminal device driven through termios.
//
// Ports 0 to 3 are /dev/ttyS0 to /dev/ttyS3; UseDevice() names any other
// device (a USB adapter such as /dev/ttyUSB0, or a pseudo-terminal).
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ftqsy/serial/device_serial.h"

namespace bbs {

class PosixSerialLine : public DeviceSerialLine {
 public:
  explicit PosixSerialLine(std::chrono::milliseconds stall_limit = std::chrono::seconds(5));
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // Opens the device (2, 5, ... when it cannot be opened; 153 when it is no
  // terminal) and applies the parameter byte's setting: raw, no flow control,
  // modem lines ignored.
  int InitializePort(std::int16_t port, std::uint8_t parameter) override;
  void UseDevice(std::string_view path) override { device_ = path; }

 protected:
  bool IsOpen() const override { return fd_ >= 0; }
  int QueuedBytes(long long* queued) override;
  int SendByte(std::uint8_t value) override;
  int FlushLastCharacter() override;

 private:
  void Close();

  std::string device_;
  int fd_ = -1;
};

// The termios setting of a BIOS parameter byte, applied to `tio`: rate, parity,
// stop bits and data bits, in raw mode with no flow control and CLOCAL.
void ApplyParameterByte(std::uint8_t parameter, struct termios* tio);

}  // namespace bbs
