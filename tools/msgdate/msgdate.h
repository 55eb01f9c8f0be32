// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Lengthens the short dates of the message header file by the year's last digits.
#pragma once

#include "common/platform.h"
#include "common/short_string.h"
#include "common/text.h"
#include "common/tool.h"

namespace bbs {

extern const ToolInfo kMsgdateTool;

// The decimal year without its first two characters ("05" for 2005).
ShortString<4> YearSuffix(int year);

// Rewrites "bbs.msg" through the scratch file "msg.bak"; the exit status.
int RunMsgdate(Platform& platform, const Params& params);

}  // namespace bbs
