// The serial line on a POSIX system: a terminal device driven through termios.
//
// Ports 0 to 3 are /dev/ttyS0 to /dev/ttyS3; UseDevice() names any other
// device (a USB adapter such as /dev/ttyUSB0, or a pseudo-terminal). The
// kernel's driver keeps the port addresses, so a BIOS data area word has
// nothing to change, and of the UART's registers at an address only the
// offset counts: 0 is the transmitter, 5 the line status.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ftqsy/serial/serial.h"

namespace bbs {

class PosixSerialLine : public SerialLine {
 public:
  // A device that takes no byte for `stall_limit` fails the output with 160.
  explicit PosixSerialLine(std::chrono::milliseconds stall_limit = std::chrono::seconds(5));
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // Opens the device (2, 5, ... when it cannot be opened; 153 when it is no
  // terminal) and applies the parameter byte's setting: raw, no flow control,
  // modem lines ignored.
  int InitializePort(std::int16_t port, std::uint8_t parameter) override;
  int WriteBiosWord(std::uint16_t offset, std::uint16_t value) override;
  // Line status: 0x60 (transmitter empty) once the output queue has drained.
  int ReadIoPort(std::uint16_t address, std::uint8_t* value) override;
  int WriteIoPort(std::uint16_t address, std::uint8_t value) override;
  void UseDevice(std::string_view path) override { device_ = path; }
  int Drain() override;
  void Pause(std::chrono::nanoseconds duration) override;

 private:
  using Clock = std::chrono::steady_clock;

  // The number of bytes still queued for the line; 0 when the queue is empty.
  int QueuedBytes(int* queued);
  // 160 once the queue has not shrunk for the stall limit.
  int CheckProgress(int queued);
  void Close();

  std::chrono::milliseconds stall_limit_;
  std::string device_;
  int fd_ = -1;
  bool drained_ = true;  // nothing written since the last Drain()
  int last_queued_ = -1;
  Clock::time_point last_progress_{};
};

// The termios setting of a BIOS parameter byte, applied to `tio`: rate, parity,
// stop bits and data bits, in raw mode with no flow control and CLOCAL.
void ApplyParameterByte(std::uint8_t parameter, struct termios* tio);

}  // namespace bbs
