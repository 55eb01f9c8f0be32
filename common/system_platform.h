// The platform of the system the suite is built for, as main() wires it:
// POSIX (posix_platform.h) or Win32 (win_platform.h).
#pragma once

#include <functional>

#include "common/platform.h"

#ifdef _WIN32
#include "common/win_platform.h"
#else
#include "common/posix_platform.h"
#endif

namespace bbs {

#ifdef _WIN32
using SystemFileSystem = WinFileSystem;
#else
using SystemFileSystem = PosixFileSystem;
#endif

// Builds the system's platform (files, console, clock, interrupts; no serial
// line), runs the program's logic and gives the exit status for main().
inline int RunOnSystem(const std::function<int(Platform&)>& logic) {
#ifdef _WIN32
  return RunOnWindows(logic);
#else
  return RunOnPosix(logic);
#endif
}

}  // namespace bbs
