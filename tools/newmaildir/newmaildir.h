// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Starts a new message base: a marker file in the mail directory and a header
// file with its first two records.
#pragma once

#include "common/platform.h"
#include "common/text.h"
#include "common/tool.h"

namespace bbs {

extern const ToolInfo kNewmaildirTool;

int RunNewmaildir(Platform& platform, const Params& params);

}  // namespace bbs
