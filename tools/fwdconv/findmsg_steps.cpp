// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/fwdconv/findmsg_steps.h"

#include "datafiles/msgrec.h"

namespace bbs {

int FindMsgBySteps(RecordFile& headers, std::int32_t wanted, StepsAnswer* answer) {
  *answer = StepsAnswer{};
  std::uint64_t records = 0;
  if (int e = headers.Count(&records)) return e;
  // Low bound, high bound, probe, previous probe, and whether another probe follows.
  std::int32_t low = 0;
  std::int32_t high = static_cast<std::int32_t>(records);
  std::int32_t probe = 0;
  std::int32_t previous = 0;
  bool more = true;
  bool at_end = false;
  MSGREC280::Image image;
  while (more) {
    probe = static_cast<std::int32_t>((std::int64_t{low} + high) / 2);
    // A repeated probe is read and compared once more, and is the last.
    if (probe == previous) more = false;
    previous = probe;
    answer->probes.push_back(probe);
    if (int e = headers.Seek(static_cast<std::uint64_t>(probe))) return e;
    if (int e = headers.Read(image.data())) return e;
    const std::int32_t number = MSGREC280::NumberOf(image.data());
    if (number == wanted) {
      answer->found = true;
      answer->position = probe;
      return 0;
    }
    if (int e = headers.AtEnd(&at_end)) return e;
    if (low < high && !at_end) {
      if (wanted > number) {
        low = probe;
      } else {
        high = probe;
      }
    } else {
      more = false;
    }
  }
  // In a file of two headers a search that ends at the second one compares
  // the first too, whichever order the two stand in and whatever follows them.
  if (records == 2 && probe == 1) {
    answer->probes.push_back(0);
    if (int e = headers.Seek(0)) return e;
    if (int e = headers.Read(image.data())) return e;
    if (MSGREC280::NumberOf(image.data()) == wanted) {
      answer->found = true;
      answer->position = 0;
    }
  }
  return 0;
}

}  // namespace bbs
