// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/block_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace bbs {
namespace {

using Conversion = void (*)(const std::uint8_t*, std::uint8_t*);

struct Case {
  const char* name;
  Conversion plain, fast;
  std::size_t old_size, new_size;
  std::vector<std::size_t> length_bytes;  // where the old record's strings hold their lengths
};

// The plain conversion's bytes, and nothing written outside the new record.
// Each old record lies in a vector of its own size, so that the sanitizer
// build catches a read outside it.
void CheckSame(const Case& c, const std::vector<std::uint8_t>& old) {
  std::vector<std::uint8_t> expected(c.new_size, 0xA5);
  c.plain(old.data(), expected.data());
  std::vector<std::uint8_t> got(c.new_size + 32, 0xEE);
  c.fast(old.data(), got.data() + 16);
  ASSERT_EQ(std::vector<std::uint8_t>(got.begin() + 16, got.begin() + 16 + c.new_size), expected);
  for (std::size_t i = 0; i < 16; ++i) {
    ASSERT_EQ(got[i], 0xEE) << "before the record";
    ASSERT_EQ(got[16 + c.new_size + i], 0xEE) << "behind the record";
  }
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BlockConvert : public testing::TestWithParam<Case> {};

// Every value of every length byte, in records of random bytes (so a kept
// or cleared byte shows), then records where every length is random too.
TEST_P(BlockConvert, GivesThePlainConversionsBytes) {
  const Case& c = GetParam();
  std::mt19937 random(24);
  std::vector<std::uint8_t> old(c.old_size);
  for (const std::size_t at : c.length_bytes) {
    for (int length = 0; length < 256; ++length) {
      for (auto& b : old) b = static_cast<std::uint8_t>(random());
      old[at] = static_cast<std::uint8_t>(length);
      SCOPED_TRACE("length byte at " + std::to_string(at) + " = " + std::to_string(length));
      CheckSame(c, old);
    }
  }
  for (int round = 0; round < 20000; ++round) {
    for (auto& b : old) b = static_cast<std::uint8_t>(random());
    for (const std::size_t at : c.length_bytes) old[at] = static_cast<std::uint8_t>(random() % 40);
    CheckSame(c, old);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, BlockConvert,
    testing::Values(Case{"ISO", ISO, ISOBlocks, USERREC::kSize, USER_REC::kSize,
                         {USERREC::At::USERCALL, USERREC::At::USERNAME, USERREC::At::UCOUNT, USERREC::At::MYBBS,
                          USERREC::At::LASTLOGINT, USERREC::At::LASTLOGIND}},
                    Case{"CONVUSER280", CONVUSER280, CONVUSER280Blocks, USERREC280::kSize, USERREC::kSize,
                         {USERREC280::At::USERCALL, USERREC280::At::USERNAME, USERREC280::At::MYBBS,
                          USERREC280::At::LASTLOGINT, USERREC280::At::LASTLOGIND}},
                    Case{"CONVMSG280", CONVMSG280, CONVMSG280Blocks, MSGREC280::kSize, MSGREC::kSize,
                         {MSGREC280::At::MSGTYPE, MSGREC280::At::MSGSTATUS, MSGREC280::At::MSGTO,
                          MSGREC280::At::MSGBBS, MSGREC280::At::MSGFROM, MSGREC280::At::MSGTIME,
                          MSGREC280::At::MSGDATE, MSGREC280::At::MSGTITLE, MSGREC280::At::MSGTAG}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bbs
