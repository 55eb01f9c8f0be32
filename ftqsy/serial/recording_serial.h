// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Test double of the serial line: records every call in order, as text, and
// lets a test script the line status and fail any call.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ftqsy/serial/serial.h"

namespace bbs {

// The log has one entry per call, numbers in upper-case hex:
//   "init 2 C3"         InitializePort(2, 0xC3)
//   "bios 0004 03E8"    WriteBiosWord(0x0004, 0x03E8)
//   "in 03FD"           ReadIoPort(0x03FD)
//   "out 03F8 78"       WriteIoPort(0x03F8, 0x78)
//   "device /dev/ttyUSB0", "drain", "pause 1000000000ns"
class RecordingSerialLine : public SerialLine {
 public:
  int InitializePort(std::int16_t port, std::uint8_t parameter) override;
  int WriteBiosWord(std::uint16_t offset, std::uint16_t value) override;
  int ReadIoPort(std::uint16_t address, std::uint8_t* value) override;
  int WriteIoPort(std::uint16_t address, std::uint8_t value) override;
  void UseDevice(std::string_view path) override;
  int Drain() override;
  void Pause(std::chrono::nanoseconds duration) override;

  // Called with each entry before the call is logged; a non-zero result fails
  // the call with that error number (the attempt is still logged).
  void SetFaultHook(std::function<int(const std::string& entry)> hook) { hook_ = std::move(hook); }
  // The next reads give these values in turn; after them a read gives 0x60
  // (transmitter empty).
  void QueueReads(std::vector<std::uint8_t> values) { reads_.insert(reads_.end(), values.begin(), values.end()); }

  const std::vector<std::string>& log() const { return log_; }
  // The bytes written to I/O ports, in order.
  std::string written() const { return written_; }
  std::chrono::nanoseconds paused() const { return paused_; }

 private:
  int Record(std::string entry);

  std::function<int(const std::string&)> hook_;
  std::deque<std::uint8_t> reads_;
  std::vector<std::string> log_;
  std::string written_;
  std::chrono::nanoseconds paused_{0};
};

}  // namespace bbs
