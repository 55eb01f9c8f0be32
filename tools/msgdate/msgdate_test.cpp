// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/msgdate/msgdate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "tools/msgdate/msgdate_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

struct RunResult {
  int status;
  std::string output;
};

RunResult RunIn(MemFileSystem& fs, int year) {
  ScriptedConsole console;
  FixedClock clock(Date{year, 6, 1});
  Platform platform{&fs, &console, &clock};
  const int status = RunMsgdate(platform, Params({"--force"}));
  return {status, console.output()};
}

TEST(MsgdateYear, SuffixDropsTheFirstTwoDigits) {
  EXPECT_EQ(YearSuffix(2005), "05");
  EXPECT_EQ(YearSuffix(1999), "99");
  EXPECT_EQ(YearSuffix(12345), "345");
  EXPECT_EQ(YearSuffix(7), "");
}

TEST(MsgdateYear, SecondRunLengthensOnlyWhatIsStillShort) {
  std::mt19937 random(11);
  const std::vector<std::string> images = {Header(random, ""), Header(random, "ab"), Header(random, "abc"),
                                           Header(random, "none")};
  MemFileSystem fs;
  fs.AddFile("bbs.msg", images[0] + images[1] + images[2] + images[3]);
  ASSERT_EQ(RunIn(fs, 2005).status, 0);
  EXPECT_TRUE(fs.Contents("bbs.msg") == WithDate(images[0], "05") + WithDate(images[1], "ab05") +
                                            WithDate(images[2], "abc05") + WithDate(images[3], "none05"));
  ASSERT_EQ(RunIn(fs, 2005).status, 0);
  EXPECT_TRUE(fs.Contents("bbs.msg") == WithDate(images[0], "0505") + WithDate(images[1], "ab0505") +
                                            WithDate(images[2], "abc05") + WithDate(images[3], "none05"));
  // Each run kept the file it read, the second under the next number.
  EXPECT_EQ(fs.List(), (std::vector<std::string>{"bbs.msg", "bbs.msg.v3-short-dates", "bbs.msg.v3-short-dates.2"}));
  EXPECT_EQ(fs.Contents("bbs.msg.v3-short-dates"), images[0] + images[1] + images[2] + images[3]);
  EXPECT_EQ(fs.Contents("bbs.msg.v3-short-dates.2"), WithDate(images[0], "05") + WithDate(images[1], "ab05") +
                                                          WithDate(images[2], "abc05") + WithDate(images[3], "none05"));
}

TEST(MsgdateFaults, EveryFailedOperationLeavesOldOrNewFileWhole) {
  std::mt19937 random(13);
  std::string old_file, new_file;
  // Several buffers' worth, so that reads and writes happen more than once.
  for (int i = 0; i < 20000; ++i) {
    const std::string image = Header(random, i % 3 ? "1.1" : "01.01.90");
    old_file += image;
    new_file += i % 3 ? WithDate(image, "1.105") : image;
  }

  MemFileSystem counting;
  counting.AddFile("bbs.msg", old_file);
  ASSERT_EQ(RunIn(counting, 2005).status, 0);
  ASSERT_TRUE(counting.Contents("bbs.msg") == new_file);
  const std::vector<FsOp> ops = counting.log();
  ASSERT_GE(ops.size(), 10u);

  // The old file is closed only after the replacement, and was only read:
  // a failure of that close cannot undo a finished run. The replacement ends
  // with its directory's sync: when that fails, the new file has its name.
  std::uint64_t replaced = 0;
  while (ops[replaced].kind != FsOpKind::kReplace) ++replaced;
  ASSERT_EQ(ops[replaced + 1].kind, FsOpKind::kSyncDirectory);
  ++replaced;
  for (std::uint64_t k = 0; k <= ops.size(); ++k) {
    SCOPED_TRACE(k < ops.size() ? std::string(FsOpName(ops[k].kind)) + " " + ops[k].path : "no failure");
    MemFileSystem fs;
    fs.AddFile("bbs.msg", old_file);
    const int injected = k < ops.size() ? TypicalError(ops[k].kind) : 0;
    if (k < ops.size()) fs.FailOperation(k, injected);
    // A lock that another program holds means "in use".
    const int code = k > replaced                           ? 0
                     : injected == err::kLockViolation         ? status::kInUse
                     : ops[k].kind == FsOpKind::kOwner ? status::kNotPermitted
                                                               : injected;
    const RunResult run = RunIn(fs, 2005);
    EXPECT_EQ(run.status, code) << run.output;
    const std::string now = fs.Contents("bbs.msg");
    EXPECT_TRUE(now == (code && k != replaced ? old_file : new_file)) << "bbs.msg has " << now.size() << " bytes";
    // A power cut right after the run must not cost the file either.
    fs.Crash();
    const std::string after = fs.Contents("bbs.msg");
    EXPECT_TRUE(after == old_file || after == new_file) << "after a crash bbs.msg has " << after.size() << " bytes";
    if (code == 0) {
      EXPECT_TRUE(after == new_file);
    }
  }
}

}  // namespace
}  // namespace bbs
