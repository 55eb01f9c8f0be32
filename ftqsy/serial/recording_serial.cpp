// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/serial/recording_serial.h"

#include <cstdio>

namespace bbs {

namespace {

// Turns calls on the serial line into text entries, offers each to the fault hook and logs it
// whatever the hook returns. A port read or write takes effect only when the hook gives 0: a
// failed read uses up no queued value, and a failed write adds nothing to the written bytes.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

// The hook runs first because the entry is then moved into the log.
int RecordingSerialLine::Record(std::string entry) {
  const int code = hook_ ? hook_(entry) : 0;
  log_.push_back(std::move(entry));
  return code;
}

int RecordingSerialLine::InitializePort(std::int16_t port, std::uint8_t parameter) {
  return Record("init " + std::to_string(port) + " " + Hex(parameter, 2));
}

int RecordingSerialLine::WriteBiosWord(std::uint16_t offset, std::uint16_t value) {
  return Record("bios " + Hex(offset, 4) + " " + Hex(value, 4));
}

int RecordingSerialLine::ReadIoPort(std::uint16_t address, std::uint8_t* value) {
  if (const int code = Record("in " + Hex(address, 4))) return code;
  if (reads_.empty()) {
    *value = kTransmitterEmpty | kTransmitterIdle;
  } else {
    *value = reads_.front();
    reads_.pop_front();
  }
  return 0;
}

int RecordingSerialLine::WriteIoPort(std::uint16_t address, std::uint8_t value) {
  if (const int code = Record("out " + Hex(address, 4) + " " + Hex(value, 2))) return code;
  written_.push_back(static_cast<char>(value));
  return 0;
}

void RecordingSerialLine::UseDevice(std::string_view path) { Record("device " + std::string(path)); }

int RecordingSerialLine::Drain() { return Record("drain"); }

// No time really passes: the duration is only added up, and the hook's result is dropped.
void RecordingSerialLine::Pause(std::chrono::nanoseconds duration) {
  Record("pause " + std::to_string(duration.count()) + "ns");
  paused_ += duration;
}

}  // namespace bbs
