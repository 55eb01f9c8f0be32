// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The rig-control daemon over TCP on Windows, through Winsock; the protocol
// above the connection is that of every system (rig_dialogue.h).
#pragma once

#include <chrono>

#include "ftqsy/rig/rig_control.h"

namespace bbs {

class WinRigControl : public RigControl {
 public:
  explicit WinRigControl(RigLimits limits = RigLimits()) : limits_(limits) {}
  RigOutcome SetFrequency(const RigAddress& address, std::uint32_t hz) override;
  void Pause(std::chrono::nanoseconds duration) override;

 private:
  RigLimits limits_;
};

}  // namespace bbs
