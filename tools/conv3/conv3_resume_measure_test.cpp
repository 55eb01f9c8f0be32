// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// conv3's choice beside converted headers, measured on the layout guard's
// generated files: a 3.xx user file (of any style, sparse and blank ones
// included) of whole records is never converted again, and a 2.80 one that
// an earlier run left behind is converted whenever that run's backup is
// there. Without the backup, how many 2.80 files still show that they are
// 2.80 is counted. BBS_GUARD_SEED tries another seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "datafiles/guard_test_support.h"
#include "tools/conv3/conv3.h"
#include "tools/conv3/conv3_fixtures.h"

namespace bbs {
namespace {

using testing::guard::FileMaker;
using testing::guard::Style;

std::uint64_t Seed() {
  const char* text = std::getenv("BBS_GUARD_SEED");
  return text ? std::strtoull(text, nullptr, 0) : 0x51A7E0C4D2B9u;
}

// conv3's status over converted headers and `users`, with or without a copy
// of `users` kept as the earlier run's backup.
int RunBeside(const std::string& users, bool backup) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", testing::NewMessages(3));
  fs.AddFile("user.fil", users);
  if (backup) fs.AddFile("user.fil.v280", users);
  ScriptedConsole console("y");
  Platform platform;
  platform.fs = &fs;
  platform.console = &console;
  const int status = RunConv3(platform, Params());
  if (status != 0 && status != status::kWrongLayout && status != err::kDiskRead)
    ADD_FAILURE() << status << " " << console.errors();
  return status;
}

TEST(Conv3ResumeMeasure, AConverted3xxUserFileIsNeverConvertedAgain) {
  const std::uint64_t seed = Seed();
  const Style styles[] = {Style::kPlain, Style::kOdd, Style::kHeavy, Style::kSparse, Style::kBlank, Style::kExtreme};
  std::uint64_t serial = 0;
  std::uint64_t new_files = 0, new_converted = 0, new_whole = 0, new_whole_converted = 0;
  std::uint64_t old_files = 0, old_whole = 0, old_whole_refused = 0, old_refused_without = 0, old_refused_with = 0, old_shared = 0, old_shared_refused = 0;
  for (const Style style : styles) {
    // Small counts, counts whose size is also a whole number of the other
    // layout's records (73 3.xx users are 96 of 2.80), and random ones.
    std::vector<std::uint64_t> counts;
    for (std::uint64_t n = 1; n <= 12; ++n) counts.push_back(n);
    testing::guard::Dice pick(seed ^ 0x5E5u ^ static_cast<std::uint64_t>(style));
    for (int k = 0; k < 20; ++k) counts.push_back(13 + pick.Below(400));
    for (const bool old : {false, true}) {
      const Layout& layout = old ? layouts::kUSERREC280 : layouts::kUSERREC;
      std::vector<std::uint64_t> all = counts;
      for (std::uint64_t n : {73u, 146u, 219u, 438u}) all.push_back(old ? n * 96 / 73 : n);
      for (std::uint64_t records : all) {
        for (int shape = 0; shape < 2; ++shape) {
          FileMaker maker(seed ^ (++serial * 0x9E3779B97F4A7C15ull), layout, style, true);
          const std::size_t tail =
              shape == 0 ? 0 : 1 + maker.dice().Below(static_cast<std::uint32_t>(layout.record_size - 1));
          const std::string file = maker.File(records, tail);
          if (old) {
            ++old_files;
            const bool shared = tail == 0 && file.size() % 96 == 0;
            old_shared += shared ? 1 : 0;
            const int without = RunBeside(file, false);
            old_refused_without += without == status::kWrongLayout ? 1 : 0;
            old_shared_refused += shared && without == status::kWrongLayout ? 1 : 0;
            old_whole += tail == 0 ? 1 : 0;
            old_whole_refused += tail == 0 && without == status::kWrongLayout ? 1 : 0;
            old_refused_with += RunBeside(file, true) == status::kWrongLayout ? 1 : 0;
          } else {
            ++new_files;
            const bool whole = tail == 0;
            new_whole += whole ? 1 : 0;
            const bool converted = RunBeside(file, false) == 0;
            new_converted += converted ? 1 : 0;
            new_whole_converted += whole && converted ? 1 : 0;
            if (converted && std::getenv("BBS_GUARD_ALL"))
              std::printf("    3.xx %s, %llu users + %zu bytes converted again\n", testing::guard::StyleName(style),
                          static_cast<unsigned long long>(records), tail);
            if (whole && converted) ADD_FAILURE() << testing::guard::StyleName(style) << ", " << records << " 3.xx users converted again";
          }
        }
      }
    }
  }
  std::printf("conv3 beside converted headers, seed %llu\n", static_cast<unsigned long long>(seed));
  std::printf("  3.xx user files: %llu, converted again %llu; of whole records %llu, converted again %llu\n",
              (unsigned long long)new_files, (unsigned long long)new_converted, (unsigned long long)new_whole,
              (unsigned long long)new_whole_converted);
  std::printf("  2.80 user files left behind: %llu; refused without a backup %llu (of whole records %llu of %llu, "
              "of them %llu of %llu whose size fits both layouts), with the backup %llu\n",
              (unsigned long long)old_files, (unsigned long long)old_refused_without,
              (unsigned long long)old_whole_refused, (unsigned long long)old_whole,
              (unsigned long long)old_shared_refused, (unsigned long long)old_shared,
              (unsigned long long)old_refused_with);
  EXPECT_EQ(old_refused_with, 0u);
}

}  // namespace
}  // namespace bbs
