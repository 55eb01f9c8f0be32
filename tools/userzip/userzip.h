// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// userzip: widens every user record of "user.fil" by a ZIP field.
#pragma once

#include "common/platform.h"
#include "common/text.h"
#include "common/tool.h"

namespace bbs {

extern const ToolInfo kUserzipTool;

// Converts "user.fil" from the 3.xx layout to the ZIP layout by way of the
// scratch file "user.bak"; the exit status.
int RunUserzip(Platform& platform, const Params& params);

}  // namespace bbs
