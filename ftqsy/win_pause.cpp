// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <windows.h>

#include <algorithm>

#include "ftqsy/pause.h"

namespace bbs {

void SleepFor(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + duration;
  // Sleep() may wake early by up to a clock tick: it sleeps again for the rest.
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    ::Sleep(static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), 0x7FFFFFFF)));
  }
}

}  // namespace bbs
