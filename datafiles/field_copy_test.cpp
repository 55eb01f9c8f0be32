// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/field_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bbs {
namespace {

// The copy spelt out: the length cut to both capacities, the characters, then
// zeros up to the end of the new field.
template <std::size_t kTo, std::size_t kFrom>
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& from) {
  const std::size_t n = std::min<std::size_t>({from[0], kTo, kFrom});
  std::vector<std::uint8_t> to(kTo + 1, 0);
  to[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) to[1 + i] = from[1 + i];
  return to;
}

// Every length byte, with characters that differ at every position: guard
// bytes around the new field show that nothing else is written, and the old
// field lies in a vector of its own size, so the sanitizer build catches a read
// outside it.
template <std::size_t kTo, std::size_t kFrom>
void CheckEveryLength() {
  SCOPED_TRACE("capacity " + std::to_string(kFrom) + " into " + std::to_string(kTo));
  for (int length = 0; length < 256; ++length) {
    std::vector<std::uint8_t> from(kFrom + 1);
    from[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 1; i <= kFrom; ++i) from[i] = static_cast<std::uint8_t>(0x80 | (i * 7 + length));
    std::vector<std::uint8_t> to(kTo + 1 + 32, 0xEE);
    CopyString<kTo, kFrom>(from.data(), to.data() + 16);
    const std::vector<std::uint8_t> field(to.begin() + 16, to.begin() + 16 + kTo + 1);
    ASSERT_EQ(field, (Expected<kTo, kFrom>(from))) << "length byte " << length;
    for (std::size_t i = 0; i < 16; ++i) {
      ASSERT_EQ(to[i], 0xEE) << "before the field, length byte " << length;
      ASSERT_EQ(to[16 + kTo + 1 + i], 0xEE) << "behind the field, length byte " << length;
    }
  }
}

// The capacities of the record layouts' fields, and the block edges around them.
TEST(FieldCopy, EveryLengthOfEveryCapacityGivesTheTextAndZerosBehind) {
  CheckEveryLength<1, 1>();
  CheckEveryLength<3, 3>();
  CheckEveryLength<4, 4>();
  CheckEveryLength<5, 5>();
  CheckEveryLength<6, 6>();
  CheckEveryLength<8, 8>();
  CheckEveryLength<12, 25>();
  CheckEveryLength<15, 15>();
  CheckEveryLength<16, 16>();
  CheckEveryLength<17, 17>();
  CheckEveryLength<25, 6>();
  CheckEveryLength<25, 25>();
  CheckEveryLength<33, 33>();
  CheckEveryLength<80, 80>();
  CheckEveryLength<6, 25>();
}

}  // namespace
}  // namespace bbs
