// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// FINDMSG exactly as its steps read, one header read from the file for each
// probe: the reference that documents the lookup. The program searches with
// FindMsgs (header_index.h), which must probe where this reads and answer as
// this answers; the tests hold the two side by side.
#pragma once

#include <cstdint>
#include <vector>

#include "common/record_file.h"

namespace bbs {

struct StepsAnswer {
  bool found = false;
  std::int32_t position = 0;           // of the header found
  std::vector<std::int32_t> probes;    // every position read, in order
};

// Bisection over the open message header file (156-byte records): 0, or the
// error of a read (100 where no whole header is).
int FindMsgBySteps(RecordFile& headers, std::int32_t wanted, StepsAnswer* answer);

}  // namespace bbs
