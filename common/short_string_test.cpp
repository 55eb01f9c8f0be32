// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/short_string.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace bbs {
namespace {

TEST(CommonShortString, AssignKeepsTheFirstCharactersAndTouchesNothingBehind) {
  STR5 s;
  s.chars.fill('#');
  s.Assign("ABCDEFG");
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(s.value(), "ABCDE");
  s.Assign("xy");
  EXPECT_EQ(s.length, 2);
  EXPECT_EQ(s.value(), "xy");
  // Only the length byte and the new characters are written.
  EXPECT_EQ(std::string(s.chars.data(), 5), "xyCDE");
  s.Assign("");
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(std::string(s.chars.data(), 5), "xyCDE");
  // A parameter that is not there is an empty view without characters behind it.
  s.Assign(std::string_view());
  s.Append(std::string_view());
  EXPECT_TRUE(s.empty());
}

TEST(CommonShortString, AssignFromAnotherCapacityAndAppendCut) {
  STR8 wide("LONGCALL");
  STR3 narrow;
  narrow.Assign(wide);
  EXPECT_EQ(narrow.value(), "LON");
  STR6 call("AB");
  call.Append("CDEFGH");
  EXPECT_EQ(call.value(), "ABCDEF");
  call.Append("Z");
  EXPECT_EQ(call.value(), "ABCDEF");
}

TEST(CommonShortString, DecodeEncodeRoundTripsEveryByte) {
  // Length 2 with meaningless bytes behind it, and a length byte above the capacity.
  const std::array<std::uint8_t, 6> cases[] = {
      {2, 'O', 'K', 0xFF, 0x00, 0x7F},
      {9, 'a', 'b', 'c', 'd', 'e'},
      {0, 0, 0, 0, 0, 0},
  };
  for (const auto& bytes : cases) {
    STR5 s;
    s.Decode(bytes.data());
    std::array<std::uint8_t, 6> out{};
    out.fill(0xAA);
    s.Encode(out.data());
    EXPECT_EQ(out, bytes);
  }
  STR5 over;
  over.Decode(cases[1].data());
  EXPECT_EQ(over.value(), "abcde");  // an out-of-format length reads as the capacity
}

TEST(CommonShortString, LittleEndianFieldsAtOddOffsets) {
  std::uint8_t buf[8] = {};
  PutI32(buf + 1, -2);
  PutI16(buf + 5, 0x1234);
  const std::uint8_t expected[8] = {0, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0};
  EXPECT_EQ(0, std::memcmp(buf, expected, 8));
  EXPECT_EQ(GetI32(buf + 1), -2);
  EXPECT_EQ(GetI16(buf + 5), 0x1234);
  PutI16(buf, -32768);
  EXPECT_EQ(GetI16(buf), -32768);
}

}  // namespace
}  // namespace bbs
