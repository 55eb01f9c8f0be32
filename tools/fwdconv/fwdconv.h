// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// fwdconv: converts the forward queue files "*.fwd" from the 2.50 layout
// (entries name a message by number) to the 2.80 layout (entries name the
// position of the message's header in "bbs.msg").
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/short_string.h"
#include "common/text.h"
#include "common/tool.h"
#include "tools/fwdconv/header_index.h"

namespace bbs {

extern const ToolInfo kFwdconvTool;

// The console line for an entry whose message was found: "Converting msg#"
// and its number, CR LF.
void WriteConverting(Console& console, std::int32_t number);

// What became of one queue's entries.
struct QueueCounts {
  std::uint64_t converted = 0;
  std::uint64_t dropped = 0;  // bbs.msg holds no message of that number
};

// Converts every entry of `old_file` (2.50 layout) into `new_file` (2.80 layout).
// The names are those the run-time error report gives for a failure.
void CONVERTFWD(RecordFile& old_file, RecordFile& new_file, MessageHeaderFile& msg, Console& console,
                std::string_view old_name = {}, std::string_view new_name = {}, QueueCounts* counts = nullptr);

// The line on standard error after a queue, behind what `lines` holds:
// "fwdconv: ALPHA.FWD: 2 entries converted, 1 dropped (bbs.msg holds no such
// message); the old queue is kept as ALPHA.OLD".
void AppendCountsLine(std::string* lines, std::string_view queue, const QueueCounts& counts, std::string_view kept_as);

int RunFwdconv(Platform& platform, const Params& params);

}  // namespace bbs
