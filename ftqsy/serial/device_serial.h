// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A serial line behind the system's own driver, as ftqsy sees it: the UART's
// registers are read from the driver's output queue, the same way on every
// system. Each system's line opens the device and moves the bytes.
//
// The driver keeps the port addresses, so a BIOS data area word has nothing
// to change, and of the registers at an address only the offset counts: 0 is
// the transmitter, 5 the line status.
#pragma once

#include <chrono>
#include <cstdint>

#include "ftqsy/serial/serial.h"

namespace bbs {

class DeviceSerialLine : public SerialLine {
 public:
  int WriteBiosWord(std::uint16_t offset, std::uint16_t value) override;
  // Line status: 0x60 (transmitter empty) once the output queue has drained.
  int ReadIoPort(std::uint16_t address, std::uint8_t* value) override;
  int WriteIoPort(std::uint16_t address, std::uint8_t value) override;
  // Waits until the queue is empty, then for the last character.
  int Drain() override;
  void Pause(std::chrono::nanoseconds duration) override;

 protected:
  // A device that takes no byte for `stall_limit` fails the output with 160.
  explicit DeviceSerialLine(std::chrono::milliseconds stall_limit) : stall_limit_(stall_limit) {}

  virtual bool IsOpen() const = 0;
  // The number of bytes still queued for the line; 0 when the queue is empty.
  virtual int QueuedBytes(long long* queued) = 0;
  // One byte into the queue (160 when the line takes none for the stall limit).
  virtual int SendByte(std::uint8_t value) = 0;
  // Waits, once the queue is empty, for the last character to leave the UART.
  virtual int FlushLastCharacter() = 0;

  // A device newly opened: nothing is queued.
  void Opened();
  // Whether nothing was written since the last Drain().
  bool drained() const { return drained_; }
  std::chrono::milliseconds stall_limit() const { return stall_limit_; }

 private:
  using Clock = std::chrono::steady_clock;

  // 160 once the queue has not shrunk for the stall limit.
  int CheckProgress(long long queued);
  void Restart();

  std::chrono::milliseconds stall_limit_;
  bool drained_ = true;
  long long last_queued_ = -1;
  Clock::time_point last_progress_{};
};

}  // namespace bbs
