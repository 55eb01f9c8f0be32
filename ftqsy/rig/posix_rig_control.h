// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The rig-control daemon over TCP, in its default protocol: one command a
// line, each answered by a line, every line ended by "\n".
#pragma once

#include <chrono>

#include "ftqsy/rig/rig_control.h"

namespace bbs {

class PosixRigControl : public RigControl {
 public:
  explicit PosixRigControl(RigLimits limits = RigLimits()) : limits_(limits) {}
  RigOutcome SetFrequency(const RigAddress& address, std::uint32_t hz) override;
  void Pause(std::chrono::nanoseconds duration) override;

 private:
  RigLimits limits_;
};

}  // namespace bbs
