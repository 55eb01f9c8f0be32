// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// bbsinspect: tells which record layout a BBS data file holds, and shows its
// records. It only ever opens files for reading. Its tables and its verdict
// are those of the converters' guard (datafiles/layout_guess.h).
#pragma once

#include <functional>
#include <string_view>

#include "common/platform.h"
#include "common/text.h"

namespace bbs {

// Standard error: one line for each failed argument and for a usage error.
// main() gives the process's own; tests collect the lines.
using ErrorLines = std::function<void(std::string_view line)>;

// 0 when every file was inspected; 64 for a usage error; otherwise the DOS
// error of the first file that could not be opened or read (2, 3, 5, 100, ...).
int RunBbsinspect(Platform& platform, const Params& params, const ErrorLines& errors);

// The usage text of --help.
extern const char* const kBbsinspectUsage;

}  // namespace bbs
