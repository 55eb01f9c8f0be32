// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// conv3: converts the message header file and the user file of a BBS from
// version 2.80 to version 3.xx in one run.
#pragma once

#include "common/platform.h"
#include "common/text.h"
#include "common/tool.h"

namespace bbs {

extern const ToolInfo kConv3Tool;

// Asks for confirmation, converts "bbs.msg" by way of "backup.bak" and
// "user.fil" by way of "backup.fil", then puts both in place; the exit status.
int RunConv3(Platform& platform, const Params& params);

}  // namespace bbs
