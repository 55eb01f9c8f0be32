// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/userzip/userzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "tools/userzip/userzip_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

class UserzipInProcess : public ::testing::Test {
 protected:
  // Enough records for several reads and writes of the record buffers.
  static constexpr int kRecords = 2500;

  int Run(MemFileSystem& fs, ScriptedConsole& console) {
    Platform platform;
    platform.fs = &fs;
    platform.console = &console;
    return RunUserzip(platform, Params());
  }

  const std::string old_ = OldFile(kRecords);
  const std::string new_ = NewFile(kRecords);
};

TEST_F(UserzipInProcess, AFailureAtAnyFileOperationLeavesTheWholeOldUserFile) {
  MemFileSystem clean;
  clean.AddFile("user.fil", old_);
  ScriptedConsole clean_console;
  ASSERT_EQ(Run(clean, clean_console), 0);
  EXPECT_EQ(clean.Contents("user.fil"), new_);
  EXPECT_EQ(clean.List(), (std::vector<std::string>{"user.fil", "user.fil.v3"}));
  // The new file must survive a power cut right after the run.
  clean.Crash();
  EXPECT_EQ(clean.Contents("user.fil"), new_);
  EXPECT_EQ(clean.List(), (std::vector<std::string>{"user.fil", "user.fil.v3"}));

  const std::vector<FsOp> ops = clean.log();
  ASSERT_GT(ops.size(), 8u);
  // Replacing is the last operation that can fail the run: the old file,
  // only read, is closed after it, and that close cannot undo a finished run.
  // The replacement ends with its directory's sync: when that fails, the new
  // file has its name.
  std::uint64_t replaced = 0;
  while (ops[replaced].kind != FsOpKind::kReplace) ++replaced;
  ASSERT_EQ(ops[replaced + 1].kind, FsOpKind::kSyncDirectory);
  ++replaced;
  for (std::uint64_t k = replaced + 1; k < ops.size(); ++k) {
    SCOPED_TRACE(std::string(FsOpName(ops[k].kind)) + " " + ops[k].path + " #" + std::to_string(k));
    MemFileSystem fs;
    fs.AddFile("user.fil", old_);
    fs.FailOperation(k, TypicalError(ops[k].kind));
    ScriptedConsole console;
    EXPECT_EQ(Run(fs, console), 0);
    EXPECT_EQ(fs.Contents("user.fil"), new_);
  }
  for (const FsOp& op : ops) {
    if (op.index > replaced) break;
    SCOPED_TRACE(std::string(FsOpName(op.kind)) + " " + op.path + " #" + std::to_string(op.index));
    MemFileSystem fs;
    fs.AddFile("user.fil", old_);
    const int code = TypicalError(op.kind);
    fs.FailOperation(op.index, code);
    ScriptedConsole console;
    // Another program's lock is a refusal of the run's own, not a run-time error.
    const int expected = op.kind == FsOpKind::kLock    ? status::kInUse
                         : op.kind == FsOpKind::kOwner ? status::kNotPermitted
                                                       : code;
    EXPECT_EQ(Run(fs, console), expected);
    if (expected == code) {
      EXPECT_TRUE(IsReport(console.output(), code)) << console.output();
    }
    // One line on standard error tells what happened.
    EXPECT_EQ(console.errors().rfind("userzip: ", 0), 0u) << console.errors();
    EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
    // Whatever failed up to the replacement, the old file stands.
    if (op.index == replaced) {
      EXPECT_EQ(fs.Contents("user.fil"), new_);
      continue;
    }
    EXPECT_EQ(fs.Contents("user.fil"), old_);
    // The scratch file holds the records converted so far, if it was made.
    const std::string bak = fs.Contents("user.bak");
    EXPECT_EQ(bak.size() % 109, 0u);
    EXPECT_EQ(new_.compare(0, bak.size(), bak), 0);
    fs.Crash();
    EXPECT_EQ(fs.Contents("user.fil"), old_);
  }
}

TEST_F(UserzipInProcess, AFailedFinalTextComesAfterTheConversion) {
  MemFileSystem fs;
  fs.AddFile("user.fil", old_);
  ScriptedConsole console;
  console.FailWritesFrom(0, err::kDiskWrite);
  EXPECT_EQ(Run(fs, console), err::kDiskWrite);
  EXPECT_EQ(fs.Contents("user.fil"), new_);
}

}  // namespace
}  // namespace bbs
