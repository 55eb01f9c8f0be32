// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tools/userzip/userzip_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Passes no arguments, so the layout check and the backup stay on; the tool looks for its files by
// bare name, hence the run inside the test's directory.
testing::ProcessResult RunUserzipBinary(const TempDir& dir) { return RunProcess(USERZIP_BIN, {}, dir.path()); }

struct ConvertCase {
  int records;
  const char* name;
};

// The names in other cases show that the tool's lookup of "user.fil" ignores case. 1500 records
// are 144000 bytes at 96 each and become 163500 at 109.
TEST(UserzipEndToEnd, ConvertsEveryRecordInOrder) {
  // 1500 records fill more than one buffer on both sides.
  for (const ConvertCase c : {ConvertCase{0, "user.fil"}, {1, "user.fil"}, {3, "USER.FIL"}, {1500, "User.Fil"}}) {
    SCOPED_TRACE(c.records);
    TempDir dir;
    dir.Write(c.name, OldFile(c.records));
    // A stale scratch file must neither stop the run nor leave bytes in the result.
    dir.Write("user.bak", "left over from an earlier run");
    const auto result = RunUserzipBinary(dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Conversion finished...");
    EXPECT_EQ(result.errors, "userzip: the old user.fil is kept as user.fil.v3; to undo this run, rename it back "
                             "to user.fil\n");
    // The old spelling kept, no scratch file left, the old file kept whole.
    std::vector<std::string> names{c.name, "user.fil.v3"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(dir.Read(c.name), NewFile(c.records));
    EXPECT_EQ(dir.Read("user.fil.v3"), OldFile(c.records));
  }
}

struct FailureCase {
  const char* what;
  std::string user_fil;  // "" for none
  bool user_fil_read_only;
  bool user_bak_read_only;
  // Both the exit status and the number expected in the run-time error report.
  int status;
  // "" stands for an empty or a missing file alike, as this test checks only the contents.
  std::string user_bak_after;
};

TEST(UserzipEndToEnd, AFailedRunLeavesTheUserFileAsItWas) {
  // 338 bytes: the three whole records reach user.bak as 327 bytes before the 50 left over end the
  // run with 100.
  const std::string partial = OldFile(3) + std::string(50, 'x');
  const std::vector<FailureCase> cases = {
      {"no user.fil", "", false, false, 2, "earlier"},  // found before anything is created
      {"partial last record", partial, false, false, 100, NewFile(3)},
      {"read-only user.fil", OldFile(2), true, false, 5, ""},
      {"read-only user.bak", OldFile(2), false, true, 5, "earlier"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.user_fil.empty()) dir.Write("user.fil", c.user_fil);
    dir.Write("user.bak", "earlier");
    constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                               std::filesystem::perms::others_read;
    // The layout check can still read this file, so the run gets as far as creating user.bak anew,
    // which empties it, before the failed opening is reported.
    if (c.user_fil_read_only) std::filesystem::permissions(dir / "user.fil", kReadOnly);
    if (c.user_bak_read_only) std::filesystem::permissions(dir / "user.bak", kReadOnly);
    const auto result = RunUserzipBinary(dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(IsReport(result.output, c.status)) << result.output;
    // Reading a missing file also gives "", so its absence needs a check of its own.
    EXPECT_EQ(dir.Exists("user.fil"), !c.user_fil.empty());
    EXPECT_EQ(dir.Read("user.fil"), c.user_fil);
    EXPECT_EQ(dir.Read("user.bak"), c.user_bak_after);
  }
}

}  // namespace
}  // namespace bbs
