// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The fast form of FindMsgs (header_index.h) for a message header file whose
// numbers ascend strictly, which fwdconv checks once, as it loads the index.
//
// There the bisection of FINDMSG answers with the header of the wanted number
// when there is one, and not found when there is none (tests compare the two
// for every number of small files, with and without a partial tail). The
// entries of a queue mostly name messages in ascending order, close to one
// another, so a lookup need not bisect the whole file: it starts at the last
// hit and looks forward (or back) in steps of 1, 2, 4 ... headers until it has
// passed the wanted number, then bisects that stretch. A lookup costs about
// twice the logarithm of the distance from the last hit, instead of that of
// the file, and reads nearby headers that are still in the caches. Where the
// numbers do not ascend, FindMsgs and its probes serve unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/fwdconv/header_index.h"

namespace bbs {

// Where the last lookup ended; 0 at the start of a run.
struct ForwardHint {
  std::size_t position = 0;
};

// The answers of FindMsgs for `lookups`, found by the forward search: `found`,
// and for one found its position, number and packed addressee (a lookup not
// found carries no position). Only for msg.ascending(); 0, or FindMsgs's error.
int FindMsgsForward(MessageHeaderFile& msg, MsgLookup* lookups, std::size_t count, ForwardHint* hint);

}  // namespace bbs
