// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/fwdrec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace bbs {
namespace {

// The seed alone fixes the bytes, so a seed named in a failure message rebuilds the same image.
template <class R>
typename R::Image RandomImage(std::uint32_t seed) {
  std::mt19937 random(seed);
  typename R::Image image;
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

// Short and over-long length bytes with garbage behind them must come back as read.
TEST(FwdRecCodec, RoundTripsKeepEveryByte) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    auto old_image = RandomImage<FWDREC250>(seed);
    auto new_image = RandomImage<FWDREC>(seed);
    // Every third seed forces lengths below the capacities, 6 of 80 and 2 of 6. The random bytes
    // behind those values must then survive Decode and Encode, which a codec that zeroed them
    // would fail.
    if (seed % 3 == 0) old_image[0] = 6, new_image[4] = 2;
    FWDREC250 old_entry;
    old_entry.Decode(old_image.data());
    FWDREC250::Image old_out;
    // The filler makes a byte that Encode leaves unwritten show up as 0xEE in the comparison.
    old_out.fill(0xEE);
    old_entry.Encode(old_out.data());
    EXPECT_EQ(old_out, old_image) << "seed " << seed;

    FWDREC entry;
    entry.Decode(new_image.data());
    FWDREC::Image out;
    out.fill(0xEE);
    entry.Encode(out.data());
    EXPECT_EQ(out, new_image) << "seed " << seed;
  }
}

TEST(FwdRecCodec, FieldsSitAtTheirOffsets) {
  // Four index bytes, length 5, five characters and one unused byte make up the 11.
  const FWDREC::Image image{0x78, 0x56, 0x34, 0x92, 5, 'D', 'L', '1', 'A', 'B', 0};
  FWDREC entry;
  entry.Decode(image.data());
  EXPECT_EQ(entry.FWDINDEX, static_cast<std::int32_t>(0x92345678u));  // little-endian, signed
  EXPECT_EQ(entry.FWDTO.value(), "DL1AB");

  // A fresh entry is zeroed behind the value.
  FWDREC built;
  built.FWDINDEX = 0x01020304;
  built.FWDTO.Assign(" ");
  FWDREC::Image out;
  out.fill(0xEE);
  built.Encode(out.data());
  EXPECT_EQ(out, (FWDREC::Image{4, 3, 2, 1, 1, ' ', 0, 0, 0, 0, 0}));

  FWDREC250::Image line{};
  line[0] = 8;
  // Copies the eight characters without the literal's terminator; the leading blanks and the text
  // behind the number must come back too.
  for (int i = 0; i < 8; ++i) line[1 + i] = static_cast<std::uint8_t>("  1234 x"[i]);
  FWDREC250 old_entry;
  old_entry.Decode(line.data());
  EXPECT_EQ(old_entry.FWDLINE.value(), "  1234 x");
}

}  // namespace
}  // namespace bbs
