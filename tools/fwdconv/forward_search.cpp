// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/fwdconv/forward_search.h"

#include <algorithm>
#include <cstdint>

namespace bbs {

namespace {

// The first position at or after which the numbers reach `wanted` (n when
// none does), searched from `hint` outwards in doubling steps, then by
// bisection of the last step.
std::size_t FirstReaching(const HeaderIndexEntry* index, std::size_t n, std::size_t hint, std::int32_t wanted) {
  const auto below = [](const HeaderIndexEntry& e, std::int32_t w) { return e.number < w; };
  std::size_t low, high;  // the answer lies in [low, high]
  if (index[hint].number < wanted) {
    low = hint + 1;  // everything before low is below wanted
    std::size_t step = 1;
    while (low + step - 1 < n && index[low + step - 1].number < wanted) {
      low += step;
      step *= 2;
    }
    high = std::min(n, low + step - 1);
  } else {
    high = hint;  // index[high] reaches wanted
    std::size_t step = 1;
    while (high >= step && index[high - step].number >= wanted) {
      high -= step;
      step *= 2;
    }
    low = high >= step ? high - step + 1 : 0;
  }
  return static_cast<std::size_t>(std::lower_bound(index + low, index + high, wanted, below) - index);
}

}  // namespace

int FindMsgsForward(MessageHeaderFile& msg, MsgLookup* lookups, std::size_t count, ForwardHint* hint) {
  if (count == 0) return 0;
  std::int64_t records = 0;
  if (int e = msg.Count(&records)) return e;
  // No whole header: the plain search fails as the first probe would. Past
  // 2^31 headers positions no longer fit its arithmetic.
  if (records == 0 || records > INT32_MAX || !msg.ascending()) return FindMsgs(msg, lookups, count);
  const HeaderIndexEntry* index = msg.index();
  const auto n = static_cast<std::size_t>(records);
  for (std::size_t i = 0; i < count; ++i) {
    MsgLookup& lookup = lookups[i];
    const std::size_t at = FirstReaching(index, n, std::min(hint->position, n - 1), lookup.wanted);
    lookup.found = at < n && index[at].number == lookup.wanted;
    if (lookup.found) {
      lookup.position = static_cast<std::int32_t>(at);
      lookup.number = index[at].number;
      lookup.addressee = index[at].addressee;
      hint->position = at;
    }
  }
  return 0;
}

}  // namespace bbs
