// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/pause.h"

#include <time.h>

#include <cerrno>

namespace bbs {

// Fixes one deadline on the monotonic clock, then sleeps towards it until a sleep ends without
// interruption.
void SleepFor(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  timespec deadline;
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  // tv_nsec must stay below one second, so whole seconds carry over: 0.7 s plus 1.5 s adds 2 to
  // tv_sec and leaves 200000000.
  const auto total = std::chrono::nanoseconds(deadline.tv_nsec) + duration;
  deadline.tv_sec += static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
  deadline.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace bbs
