// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Test double of the rig-control daemon: records every call in order, as
// text, and answers with the outcome a test gives it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ftqsy/rig/rig_control.h"

namespace bbs {

// The log has one entry per call:
//   "set 127.0.0.1 4532 14250000"   SetFrequency({"127.0.0.1", 4532}, 14250000)
//   "pause 1000000000ns"            Pause(1 s)
class RecordingRigControl : public RigControl {
 public:
  RigOutcome SetFrequency(const RigAddress& address, std::uint32_t hz) override {
    log_.push_back("set " + address.host + " " + std::to_string(address.port) + " " + std::to_string(hz));
    return outcome_;
  }
  void Pause(std::chrono::nanoseconds duration) override {
    log_.push_back("pause " + std::to_string(duration.count()) + "ns");
  }

  // What every SetFrequency gives from now on (success until this is called).
  void Answer(RigOutcome outcome) { outcome_ = std::move(outcome); }
  const std::vector<std::string>& log() const { return log_; }

 private:
  RigOutcome outcome_;
  std::vector<std::string> log_;
};

}  // namespace bbs
