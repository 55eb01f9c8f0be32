#include "tools/userzip/userzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/test_support.h"
#include "datafiles/test_images.h"

namespace bbs {
namespace {

using testing::RunProcess;
using testing::TempDir;
using testing::UserFields;

// User i of a test file; every byte value turns up in the character fields
// across a few hundred users, and LISTSTATUS runs through negative values.
UserFields User(int i) {
  UserFields f;
  f.call = "DL" + std::to_string(i % 10000);
  f.name = "User number " + std::to_string(i);
  f.type = static_cast<std::uint8_t>(i * 7);
  f.ucount = std::to_string(i % 1000);
  f.mybbs = i % 2 ? "DB0ABC.#NRW.DEU.EU" : "";
  f.liststatus = i % 3 ? -i : i * 100003;
  f.time = "12:" + std::to_string(10 + i % 50);
  f.date = "01.02.93";
  for (int k = 0; k < 5; ++k) f.kinds[k] = static_cast<std::uint8_t>(i + k * 51);
  f.zip = " ";
  return f;
}

// Old records carry junk behind their values; new ones must have zeros there.
std::string OldFile(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage3(User(i), '\xEE');
  return data;
}

std::string NewFile(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImageZip(User(i));
  return data;
}

// The run-time error report for `code`, and nothing else.
bool IsReport(const std::string& output, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  return std::regex_match(output, std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

testing::ProcessResult RunUserzipBinary(const TempDir& dir) { return RunProcess(USERZIP_BIN, {}, dir.path()); }

struct ConvertCase {
  int records;
  const char* name;
};

TEST(UserzipEndToEnd, ConvertsEveryRecordInOrder) {
  // 1500 records fill more than one buffer on both sides.
  for (const ConvertCase c : {ConvertCase{0, "user.fil"}, {1, "user.fil"}, {3, "USER.FIL"}, {1500, "User.Fil"}}) {
    SCOPED_TRACE(c.records);
    TempDir dir;
    dir.Write(c.name, OldFile(c.records));
    dir.Write("user.bak", "left over from an earlier run");
    const auto result = RunUserzipBinary(dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Conversion finished...");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.name});  // the old spelling kept, no scratch file left
    EXPECT_EQ(dir.Read(c.name), NewFile(c.records));
  }
}

struct FailureCase {
  const char* what;
  std::string user_fil;  // "" for none
  bool user_fil_read_only;
  bool user_bak_read_only;
  int status;
  std::string user_bak_after;
};

TEST(UserzipEndToEnd, AFailedRunLeavesTheUserFileAsItWas) {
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
    if (c.user_fil_read_only) ::chmod(dir.path().string().append("/user.fil").c_str(), 0444);
    if (c.user_bak_read_only) ::chmod(dir.path().string().append("/user.bak").c_str(), 0444);
    const auto result = RunUserzipBinary(dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(IsReport(result.output, c.status)) << result.output;
    EXPECT_EQ(dir.Exists("user.fil"), !c.user_fil.empty());
    EXPECT_EQ(dir.Read("user.fil"), c.user_fil);
    EXPECT_EQ(dir.Read("user.bak"), c.user_bak_after);
  }
}

// The error a failed operation of each kind would give on a real system.
int FittingError(FsOpKind kind) {
  switch (kind) {
    case FsOpKind::kOpen:
      return err::kFileNotFound;
    case FsOpKind::kCreate:
    case FsOpKind::kDelete:
    case FsOpKind::kRename:
    case FsOpKind::kReplace:
    case FsOpKind::kPermissions:
      return err::kAccessDenied;
    case FsOpKind::kRead:
    case FsOpKind::kSize:
    case FsOpKind::kFind:
    case FsOpKind::kInfo:
      return err::kDiskRead;
    case FsOpKind::kWrite:
    case FsOpKind::kSync:
    case FsOpKind::kClose:
    case FsOpKind::kSyncDirectory:
      return err::kDiskWrite;
    case FsOpKind::kLock:
      return err::kLockViolation;
  }
  return err::kDiskRead;
}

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
  EXPECT_EQ(clean.List(), std::vector<std::string>{"user.fil"});
  // The new file must survive a power cut right after the run.
  clean.Crash();
  EXPECT_EQ(clean.Contents("user.fil"), new_);
  EXPECT_EQ(clean.List(), std::vector<std::string>{"user.fil"});

  const std::vector<FsOp> ops = clean.log();
  ASSERT_GT(ops.size(), 8u);
  // Replacing is the last operation that can fail the run: the old file,
  // only read, is closed after it, and that close cannot undo a finished run.
  std::uint64_t replaced = 0;
  while (ops[replaced].kind != FsOpKind::kReplace) ++replaced;
  for (std::uint64_t k = replaced + 1; k < ops.size(); ++k) {
    SCOPED_TRACE(std::string(FsOpName(ops[k].kind)) + " " + ops[k].path + " #" + std::to_string(k));
    MemFileSystem fs;
    fs.AddFile("user.fil", old_);
    fs.FailOperation(k, FittingError(ops[k].kind));
    ScriptedConsole console;
    EXPECT_EQ(Run(fs, console), 0);
    EXPECT_EQ(fs.Contents("user.fil"), new_);
  }
  for (const FsOp& op : ops) {
    if (op.index > replaced) break;
    SCOPED_TRACE(std::string(FsOpName(op.kind)) + " " + op.path + " #" + std::to_string(op.index));
    MemFileSystem fs;
    fs.AddFile("user.fil", old_);
    const int code = FittingError(op.kind);
    fs.FailOperation(op.index, code);
    ScriptedConsole console;
    // Another program's lock is a refusal of the run's own, not a run-time error.
    const int expected = op.kind == FsOpKind::kLock ? status::kInUse : code;
    EXPECT_EQ(Run(fs, console), expected);
    if (expected == code) {
      EXPECT_TRUE(IsReport(console.output(), code)) << console.output();
    }
    // One line on standard error tells what happened.
    EXPECT_EQ(console.errors().rfind("userzip: ", 0), 0u) << console.errors();
    EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
    // Whatever failed up to the replacement, the old file stands.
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
