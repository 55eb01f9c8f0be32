// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The platform of the system the suite is built for, as main() wires it.
// Each system's platform defines these (posix_platform.cpp, or win_console.cpp
// and win_platform.cpp); the build takes those of the system it is for, so
// that a main() sees these declarations and no system header.
#pragma once

#include <functional>
#include <memory>

#include "common/platform.h"
#include "common/text.h"

namespace bbs {

// The program's parameters. On POSIX, argv as the shell split it. On Windows,
// the command line itself through SplitCommandLine, so that a quoted path
// ending in a backslash ("C:\My BBS\") comes as it was written, where the C
// run-time's argv would take its \" for a quote and run on.
Params CommandLineParams(int argc, char** argv);

// Builds the system's platform (files, console, clock, interrupts; no serial
// line), installs its handlers (Ctrl-C and the like end the program with 255,
// except while held), runs the program's logic and gives the exit status for
// main().
int RunOnSystem(const std::function<int(Platform&)>& logic);

// The system's file system alone, for a program that needs nothing else of
// the platform (bbsgen).
std::unique_ptr<FileSystem> NewSystemFileSystem();

}  // namespace bbs
