// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The rig-control daemon (Hamlib's rigctld) as ftqsy sees it: one request
// that sets the frequency of the rig that the daemon holds. The daemon owns
// the line and the rig's model, so neither a port nor a rate comes into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bbs {

inline constexpr std::uint16_t kRigctldPort = 4532;

struct RigAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address (without brackets)
  std::uint16_t port = kRigctldPort;
};

struct RigOutcome {
  int error = 0;         // 0, or the run-time error number (ftqsy/device_errors.h, err::kWriteFault)
  int daemon_code = 0;   // n of the daemon's "RPRT n" when it refused the frequency
  std::string reason;    // the failure in words, for standard error
};

// How long a client waits on the daemon.
struct RigLimits {
  // For the connection to be made, over all the addresses a name gives.
  std::chrono::milliseconds connect = std::chrono::seconds(5);
  // For each answer, from the moment its command has been sent.
  std::chrono::milliseconds answer = std::chrono::seconds(5);
};

class RigControl {
 public:
  virtual ~RigControl() = default;

  // Connects to the daemon, learns whether it runs in VFO mode, sets the
  // frequency of the current VFO to `hz`, waits for the daemon's report and
  // closes the connection:
  //   152 the daemon cannot be reached (refused, unreachable, unknown name, no connection in time)
  //   160 no answer in time, or the request could not be sent
  //   161 the connection closed in mid-answer, or the answer is not the daemon's protocol
  //   162 the daemon reported an error: its code in daemon_code
  virtual RigOutcome SetFrequency(const RigAddress& address, std::uint32_t hz) = 0;

  // Lets the time pass without using the processor.
  virtual void Pause(std::chrono::nanoseconds duration) = 0;
};

}  // namespace bbs
