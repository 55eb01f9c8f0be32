// Starts a new message base: a marker file in the mail directory and a header
// file with its first two records.
#pragma once

#include "common/platform.h"
#include "common/text.h"

namespace bbs {

int RunNewmaildir(Platform& platform, const Params& params);

}  // namespace bbs
