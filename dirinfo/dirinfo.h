// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// dirinfo: answers a request for general directory information. Reads the
// request "DIRQRY.IN" in the working directory, deletes it, and writes the
// reply message "DIRQRY.OUT" that lists the Ascii and the Bin file area.
#pragma once

#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/short_string.h"
#include "common/text.h"

namespace bbs {

// Command line: dirinfo OwnCall WorkDir AsciiPath BinPath. The exit status.
int RunDirinfo(Platform& platform, const Params& params);

// The requester's callsign: the word after the first "<" of request line 1
// (from the line's start when it has none), blanks before it skipped, cut to 6.
STR6 RequesterCallFrom(std::string_view line1);

// The BBS the reply goes to: what follows an "@" that opens request line 2,
// cut to 6, else the first 6 characters of the own callsign. Line feeds in
// line 2 are removed first.
STR6 RequesterBbsFrom(std::string_view line2, std::string_view own_call);


}  // namespace bbs
