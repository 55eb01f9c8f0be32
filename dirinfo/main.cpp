// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/system_platform.h"
#include "common/text.h"
#include "dirinfo/dirinfo.h"

namespace {

// Hands the command line to StandardOptions first and, if that gives no status, runs RunDirinfo on
// the system's platform and returns its result.
constexpr const char* kUsage =
    "usage: dirinfo OWNCALL WORKDIR/ [ASCIIPATH/ [BINPATH/]]\n"
    "Answers the request WORKDIR/DIRQRY.IN with the reply WORKDIR/DIRQRY.OUT, which lists\n"
    "the Ascii area WORKDIR/ASCIIPATH/ and the Bin area WORKDIR/BINPATH/ two levels deep.\n"
    "Paths are joined as given: WORKDIR and both area paths end with \"/\".";

}  // namespace

int main(int argc, char** argv) {
  // Any status given here ends the program, 0 included, because the optional is tested and not its
  // value.
  if (const auto status = bbs::StandardOptions(argc, argv, "dirinfo", kUsage)) return *status;
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunDirinfo(p, bbs::CommandLineParams(argc, argv)); });
}
