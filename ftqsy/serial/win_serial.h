// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The serial line on Windows: a communications port driven through its DCB.
//
// Ports 0 to 3 are \\.\COM1 to \\.\COM4; UseDevice() names any other port
// (COM5 or \\.\COM5).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ftqsy/serial/device_serial.h"

namespace bbs {

class WinSerialLine : public DeviceSerialLine {
 public:
  explicit WinSerialLine(std::chrono::milliseconds stall_limit = std::chrono::seconds(5));
  ~WinSerialLine() override;
  WinSerialLine(const WinSerialLine&) = delete;
  WinSerialLine& operator=(const WinSerialLine&) = delete;

  // Opens the port (2, 5, ... when it cannot be opened; 153 when it is no
  // communications device) and applies the parameter byte's setting: binary,
  // no flow control, DSR and CTS ignored.
  int InitializePort(std::int16_t port, std::uint8_t parameter) override;
  void UseDevice(std::string_view name) override;

 protected:
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  // ClearCommError's count of the output queue.
  int QueuedBytes(long long* queued) override;
  int SendByte(std::uint8_t value) override;
  // FlushFileBuffers, for the last character.
  int FlushLastCharacter() override;

 private:
  void Close();

  std::wstring device_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The DCB setting of a BIOS parameter byte, applied to `dcb`: rate, parity,
// stop bits and data bits, binary, with no flow control.
void ApplyParameterByte(std::uint8_t parameter, DCB* dcb);

}  // namespace bbs
