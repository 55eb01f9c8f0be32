// Waiting on a POSIX system, for both of ftqsy's devices.
#pragma once

#include <chrono>

namespace bbs {

// Sleeps for `duration` against an absolute deadline, so that signals that
// interrupt the sleep do not stretch it. Nothing for a duration of 0 or less.
void SleepFor(std::chrono::nanoseconds duration);

}  // namespace bbs
