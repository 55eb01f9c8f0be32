// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Waiting, for both of ftqsy's devices: posix_pause.cpp or win_pause.cpp.
#pragma once

#include <chrono>

namespace bbs {

// Sleeps for `duration` against an absolute deadline, so that a sleep cut
// short (by a signal on POSIX) does not stretch the wait. Nothing for a
// duration of 0 or less.
void SleepFor(std::chrono::nanoseconds duration);

}  // namespace bbs
