// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The daemon's protocol above the connection, shared by the TCP clients of
// every system: what ftqsy asks, what it takes for an answer, and the words
// for what went wrong.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ftqsy/rig/rig_control.h"

namespace bbs {

// Longer than any answer of the protocol: what runs on is not the daemon.
inline constexpr std::size_t kMaxRigLine = 256;

// One connection to the daemon, as the dialogue uses it. Each system's client
// moves the bytes; the answer is cut into lines here, once for all of them.
class DaemonLink {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~DaemonLink() = default;
  // The whole line, or the failure (160 when it is not taken by the deadline).
  virtual RigOutcome Send(std::string_view line, Clock::time_point deadline, std::chrono::milliseconds limit) = 0;
  // The next line of the answer, without its "\n" (and a "\r" before it).
  RigOutcome ReadLine(Clock::time_point deadline, std::chrono::milliseconds limit, std::string* line);

 protected:
  // Appends the bytes that arrive next to `*received`, none when the daemon
  // has closed the connection; or the failure (160 when nothing comes by the
  // deadline).
  virtual RigOutcome Receive(Clock::time_point deadline, std::chrono::milliseconds limit, std::string* received) = 0;

 private:
  std::string buffer_;
};

// "5 s", or "250 ms" for a limit that is no whole number of seconds.
std::string Span(std::chrono::milliseconds limit);
// An answer as it may be shown: printable ASCII, and not too much of it.
std::string Shown(std::string_view text);
// "RPRT n": the daemon's report of a command; its code in *code.
bool ParseReport(std::string_view line, int* code);

// Learns whether the daemon runs in VFO mode, sets the frequency of the
// current VFO to `hz` and takes the daemon's report.
RigOutcome SetFrequencyOver(DaemonLink& daemon, const RigLimits& limits, std::uint32_t hz);

}  // namespace bbs
