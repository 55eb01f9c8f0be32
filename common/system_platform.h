// The platform of the system the suite is built for, as main() wires it:
// POSIX (posix_platform.h) or Win32 (win_platform.h).
#pragma once

#include <functional>

#include "common/platform.h"
#include "common/text.h"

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

// The program's parameters. On POSIX, argv as the shell split it. On Windows,
// the command line itself through SplitCommandLine, so that a quoted path
// ending in a backslash ("C:\My BBS\") comes as it was written, where the C
// run-time's argv would take its \" for a quote and run on.
Params CommandLineParams(int argc, char** argv);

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
