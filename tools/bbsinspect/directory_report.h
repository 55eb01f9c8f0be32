// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// bbsinspect DIR: each data file of a BBS directory with its layout and its
// backups, then the steps of the upgrade still to run, in order, each with
// its reason.
#pragma once

#include <string>
#include <string_view>

#include "common/platform.h"

namespace bbs {

// Whether `path` names a directory.
bool NamesDirectory(FileSystem& fs, std::string_view path);

// The report on the directory, lines ended by "\n"; 0, or the DOS error of
// a file that could not be read.
int DirectoryReport(FileSystem& fs, std::string_view directory, std::string* report);

}  // namespace bbs
