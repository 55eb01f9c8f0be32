// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/serial/device_serial.h"

#include "common/errors.h"
#include "ftqsy/pause.h"

namespace bbs {

namespace {

constexpr std::uint8_t kLineIdle = kTransmitterEmpty | kTransmitterIdle;
// An address with no register behind it reads as a floating bus.
constexpr std::uint8_t kNoRegister = 0xFF;

// How long one look at a busy line waits, so that polling does not spin.
constexpr std::chrono::milliseconds kPollInterval{1};

}  // namespace

void DeviceSerialLine::Opened() {
  drained_ = true;
  Restart();
}

void DeviceSerialLine::Restart() {
  last_queued_ = -1;
  last_progress_ = Clock::now();
}

// The system's driver finds its ports without the BIOS's table.
int DeviceSerialLine::WriteBiosWord(std::uint16_t, std::uint16_t) { return 0; }

int DeviceSerialLine::CheckProgress(long long queued) {
  const Clock::time_point now = Clock::now();
  if (last_queued_ < 0 || queued < last_queued_) {
    last_queued_ = queued;
    last_progress_ = now;
    return 0;
  }
  return now - last_progress_ >= stall_limit_ ? err::kWriteFault : 0;
}

int DeviceSerialLine::ReadIoPort(std::uint16_t address, std::uint8_t* value) {
  if (!IsOpen()) return err::kFileNotOpen;
  if ((address & 7) != kLineStatusRegister) {
    *value = kNoRegister;
    return 0;
  }
  long long queued = 0;
  if (const int e = QueuedBytes(&queued)) return e;
  if (queued == 0) {
    *value = kLineIdle;
    return 0;
  }
  if (const int e = CheckProgress(queued)) return e;
  SleepFor(kPollInterval);
  *value = 0;
  return 0;
}

int DeviceSerialLine::WriteIoPort(std::uint16_t address, std::uint8_t value) {
  if (!IsOpen()) return err::kFileNotOpen;
  if ((address & 7) != kTransmitRegister) return 0;
  if (const int e = SendByte(value)) return e;
  Restart();
  drained_ = false;
  return 0;
}

int DeviceSerialLine::Drain() {
  if (!IsOpen()) return 0;
  for (;;) {
    long long queued = 0;
    if (const int e = QueuedBytes(&queued)) return e;
    if (queued == 0) break;
    if (const int e = CheckProgress(queued)) return e;
    SleepFor(kPollInterval);
  }
  if (const int e = FlushLastCharacter()) return e;
  drained_ = true;
  return 0;
}

void DeviceSerialLine::Pause(std::chrono::nanoseconds duration) { SleepFor(duration); }

}  // namespace bbs
