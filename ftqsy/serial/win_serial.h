// The serial line on Windows: a communications port driven through its DCB.
//
// Ports 0 to 3 are \\.\COM1 to \\.\COM4; UseDevice() names any other port
// (COM5 or \\.\COM5). As on POSIX, the driver keeps the port addresses, a
// BIOS data area word has nothing to change, and of the UART's registers at
// an address only the offset counts: 0 is the transmitter, 5 the line status.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ftqsy/serial/serial.h"

namespace bbs {

class WinSerialLine : public SerialLine {
 public:
  // A port that takes no byte for `stall_limit` fails the output with 160.
  explicit WinSerialLine(std::chrono::milliseconds stall_limit = std::chrono::seconds(5));
  ~WinSerialLine() override;
  WinSerialLine(const WinSerialLine&) = delete;
  WinSerialLine& operator=(const WinSerialLine&) = delete;

  // Opens the port (2, 5, ... when it cannot be opened; 153 when it is no
  // communications device) and applies the parameter byte's setting: binary,
  // no flow control, DSR and CTS ignored.
  int InitializePort(std::int16_t port, std::uint8_t parameter) override;
  int WriteBiosWord(std::uint16_t offset, std::uint16_t value) override;
  // Line status: 0x60 (transmitter empty) once the output queue has drained.
  int ReadIoPort(std::uint16_t address, std::uint8_t* value) override;
  int WriteIoPort(std::uint16_t address, std::uint8_t value) override;
  void UseDevice(std::string_view name) override;
  // ClearCommError until the queue is empty, then FlushFileBuffers for the
  // last character.
  int Drain() override;
  void Pause(std::chrono::nanoseconds duration) override;

 private:
  using Clock = std::chrono::steady_clock;

  int QueuedBytes(DWORD* queued);
  // 160 once the queue has not shrunk for the stall limit.
  int CheckProgress(DWORD queued);
  void Close();

  std::chrono::milliseconds stall_limit_;
  std::wstring device_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool drained_ = true;  // nothing written since the last Drain()
  long long last_queued_ = -1;
  Clock::time_point last_progress_{};
};

// The DCB setting of a BIOS parameter byte, applied to `dcb`: rate, parity,
// stop bits and data bits, binary, with no flow control.
void ApplyParameterByte(std::uint8_t parameter, DCB* dcb);

}  // namespace bbs
