// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/conv3/conv3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "tools/conv3/conv3_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

int RunInMemory(MemFileSystem& fs, ScriptedConsole& console) {
  Platform platform;
  platform.fs = &fs;
  platform.console = &console;
  return RunConv3(platform, Params());
}

TEST(Conv3InProcess, MessagesAppearOnAClearedScreen) {
  const std::string clear(ScriptedConsole::kClearScreen);
  struct Case {
    const char* what;
    bool messages, users;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"both files", true, true, clear + kWarning + kFinished},
      {"no bbs.msg", false, true, clear + kWarning + clear + "BBS.MSG file not found.\r\n"},
      {"no user.fil", true, false, clear + kWarning + clear + "USER.FIL file not found.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    if (c.messages) fs.AddFile("bbs.msg", OldMessages(2));
    if (c.users) fs.AddFile("user.fil", OldUsers(2));
    ScriptedConsole console("y");
    EXPECT_EQ(RunInMemory(fs, console), 0);
    EXPECT_EQ(console.output(), c.output);
  }
}

// Only a missing file is "not found"; any other failure to open one is a
// run-time error with its number, whatever the operation's place.
TEST(Conv3InProcess, OnlyAMissingFileIsNotFound) {
  struct Case {
    const char* file;
    int code;
    int status;
    std::string after_warning;
  };
  const std::string clear(ScriptedConsole::kClearScreen);
  const std::vector<Case> cases = {
      {"bbs.msg", err::kFileNotFound, 0, clear + "BBS.MSG file not found.\r\n"},
      {"user.fil", err::kFileNotFound, 0, clear + "USER.FIL file not found.\r\n"},
      {"bbs.msg", err::kAccessDenied, 5, "Runtime error 005 at 0C30:0018.\r\n"},
      {"user.fil", err::kTooManyOpenFiles, 4, "Runtime error 004 at 0C30:0019.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code));
    MemFileSystem fs;
    fs.AddFile("bbs.msg", OldMessages(2));
    fs.AddFile("user.fil", OldUsers(2));
    fs.SetFaultHook([&](const FsOp& op) {
      return op.kind == FsOpKind::kOpen && op.path == c.file ? c.code : 0;
    });
    ScriptedConsole console("y");
    EXPECT_EQ(RunInMemory(fs, console), c.status);
    EXPECT_EQ(console.output(), clear + kWarning + c.after_warning);
    EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
    EXPECT_EQ(console.errors().rfind("conv3: " + std::string(c.file), 0), 0u) << console.errors();
    EXPECT_EQ(fs.Contents("bbs.msg"), OldMessages(2));
    EXPECT_EQ(fs.Contents("user.fil"), OldUsers(2));
  }
}

TEST(Conv3InProcess, AFailureAtAnyFileOperationLeavesEachFileWholeOldOrWholeNew) {
  // Enough records for several reads and writes of the record buffers.
  const int kMessages = 2000, kUsers = 4000;
  const std::string old_messages = OldMessages(kMessages), new_messages = NewMessages(kMessages);
  const std::string old_users = OldUsers(kUsers), new_users = NewUsers(kUsers);
  const auto fresh = [&](MemFileSystem& fs) {
    fs.AddFile("bbs.msg", old_messages);
    fs.AddFile("user.fil", old_users);
  };

  MemFileSystem clean;
  fresh(clean);
  ScriptedConsole clean_console("y");
  ASSERT_EQ(RunInMemory(clean, clean_console), 0);
  clean.Crash();  // both new files must be durable once the run has ended
  EXPECT_EQ(clean.List(), (std::vector<std::string>{"bbs.msg", "bbs.msg.v280", "user.fil", "user.fil.v280"}));
  EXPECT_EQ(clean.Contents("bbs.msg.v280"), old_messages);
  EXPECT_EQ(clean.Contents("user.fil.v280"), old_users);
  EXPECT_EQ(clean.Contents("bbs.msg"), new_messages);
  EXPECT_EQ(clean.Contents("user.fil"), new_users);

  const std::vector<FsOp> ops = clean.log();
  ASSERT_GT(ops.size(), 16u);
  // The run lock comes first; a failure while the old files are opened gets
  // the program's own message; the layout check that follows reads them once
  // more, and a failure there ends the run with that error, nothing changed.
  ASSERT_EQ(ops[0].kind, FsOpKind::kLock);
  std::uint64_t opened = 1;
  while (!(ops[opened].kind == FsOpKind::kSize && ops[opened].path == "user.fil")) ++opened;
  std::uint64_t watched = opened;
  while (!(ops[watched].kind == FsOpKind::kLock && ops[watched].path == "bbs.msg")) ++watched;
  // The old files, only read, are closed after the replacements: a failure
  // of those closes cannot undo a finished run.
  std::uint64_t replaced = ops.size() - 1;
  while (ops[replaced].kind != FsOpKind::kReplace) --replaced;
  // The replacement ends with its directory's sync, whose failure is the run's.
  ASSERT_EQ(ops[replaced + 1].kind, FsOpKind::kSyncDirectory);
  ++replaced;
  const std::string screen = std::string(ScriptedConsole::kClearScreen) + kWarning;
  for (const FsOp& op : ops) {
    SCOPED_TRACE(std::string(FsOpName(op.kind)) + " " + op.path + " #" + std::to_string(op.index));
    MemFileSystem fs;
    fresh(fs);
    const int code = TypicalError(op.kind);
    fs.FailOperation(op.index, code);
    ScriptedConsole console("y");
    const int status = RunInMemory(fs, console);
    if (op.kind == FsOpKind::kLock || op.kind == FsOpKind::kOwner) {
      EXPECT_EQ(status, op.kind == FsOpKind::kLock ? status::kInUse : status::kNotPermitted);
      EXPECT_EQ(console.errors().rfind("conv3: ", 0), 0u) << console.errors();
    } else {
      ASSERT_EQ(console.output().rfind(screen, 0), 0u);
      const std::string rest = console.output().substr(screen.size());
      if (op.index <= opened && code == err::kFileNotFound) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rest, std::string(ScriptedConsole::kClearScreen) +
                            (op.path == "bbs.msg" ? "BBS.MSG file not found.\r\n" : "USER.FIL file not found.\r\n"));
      } else if (op.index < watched) {
        EXPECT_EQ(status, code);
        EXPECT_TRUE(IsReport(rest, code)) << rest;
        EXPECT_EQ(fs.Contents("bbs.msg"), old_messages);
        EXPECT_EQ(fs.Contents("user.fil"), old_users);
      } else if (op.index > replaced) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs.Contents("bbs.msg"), new_messages);
      } else {
        EXPECT_EQ(status, code);
        EXPECT_TRUE(IsReport(rest, code)) << rest;
        EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
      }
    }
    for (int crashed = 0; crashed < 2; ++crashed) {
      SCOPED_TRACE(crashed ? "after a crash" : "at once");
      const std::string messages = fs.Contents("bbs.msg"), users = fs.Contents("user.fil");
      EXPECT_TRUE(messages == old_messages || messages == new_messages) << messages.size() << " bytes";
      EXPECT_TRUE(users == old_users || users == new_users) << users.size() << " bytes";
      // The user file is never new while the message file is old.
      EXPECT_FALSE(users == new_users && messages == old_messages);
      fs.Crash();
    }
  }
}

// Another program writes to user.fil after the check of both files but
// before its replacement, once bbs.msg has been replaced: the line and the
// status say that bbs.msg is converted and that the next run finishes
// user.fil, which it then does, the other program's record included.
TEST(Conv3InProcess, AChangeBetweenTheTwoReplacementsIsToldAndTheNextRunFinishes) {
  const std::string added = OldUsers(3).substr(OldUsers(2).size());
  MemFileSystem fs;
  fs.AddFile("bbs.msg", OldMessages(4));
  fs.AddFile("user.fil", OldUsers(2));
  bool written = false;
  fs.SetFaultHook([&](const FsOp& op) {
    if (op.kind == FsOpKind::kReplace && op.path == "backup.bak" && !written) {
      fs.ModifyFile("user.fil", fs.Contents("user.fil") + added);
      written = true;
    }
    return 0;
  });
  ScriptedConsole console("y");
  const int status = RunInMemory(fs, console);
  ASSERT_TRUE(written);
  EXPECT_EQ(status, status::kPartlyDone);
  EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
  EXPECT_EQ(console.errors().rfind("conv3: bbs.msg is converted; user.fil was changed by another program", 0), 0u)
      << console.errors();
  EXPECT_NE(console.errors().find("run conv3 again to convert user.fil"), std::string::npos) << console.errors();
  EXPECT_EQ(fs.Contents("bbs.msg"), NewMessages(4));
  EXPECT_EQ(fs.Contents("user.fil"), OldUsers(2) + added);
  EXPECT_FALSE(fs.Exists("backup.fil"));

  fs.SetFaultHook(nullptr);
  ScriptedConsole again("y");
  EXPECT_EQ(RunInMemory(fs, again), 0) << again.errors();
  EXPECT_EQ(fs.Contents("bbs.msg"), NewMessages(4));
  EXPECT_EQ(fs.Contents("user.fil"), NewUsers(3));
}

// Records of zeros but for the few given ones, `n` records of `size` bytes.
std::string Sparse(std::size_t n, std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& filled) {
  std::string file(n * size, '\0');
  for (const auto& [at, image] : filled) file.replace(at * size, image.size(), image);
  return file;
}

// 73 3.xx users (7,008 bytes, also 96 of 2.80), two of them filled; and 438
// (42,048 bytes, also 576 of 2.80) filled only past the first records, which
// is all the layout guard reads: neither reads as clearly 3.xx.
std::string SparseNewUsers() {
  return Sparse(73, 96, {{5, testing::UserImage3(ConvertedUser(5))}, {40, testing::UserImage3(ConvertedUser(40))}});
}
std::string HoledNewUsers() {
  std::vector<std::pair<std::size_t, std::string>> filled;
  for (std::size_t i = 432; i < 438; ++i) filled.emplace_back(i, testing::UserImage3(ConvertedUser(static_cast<int>(i))));
  return Sparse(438, 96, filled);
}
// 96 2.80 users (7,008 bytes, also 73 of 3.xx), two of them filled.
std::string SparseOldUsers() {
  return Sparse(96, 73, {{7, testing::UserImage280(User280(7))}, {60, testing::UserImage280(User280(60))}});
}

// What a whole run makes of a 2.80 user file.
std::string Converted(const std::string& users) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", OldMessages(1));
  fs.AddFile("user.fil", users);
  ScriptedConsole console("y");
  EXPECT_EQ(RunInMemory(fs, console), 0) << console.errors();
  return fs.Contents("user.fil");
}

// Converted headers beside a sparse 3.xx user file whose size is a whole
// number of records of both layouts: nothing shows that an earlier run left
// user.fil in 2.80, with or without that run's backups, so nothing is
// converted again; the line says what is known and what to do.
TEST(Conv3InProcess, ASparseConvertedUserFileIsNotTakenForOneLeftIn280) {
  struct Case {
    const char* what;
    std::string users;
    bool backups;
  };
  const std::vector<Case> cases = {
      {"73 users, 2 filled", SparseNewUsers(), false},
      {"73 users, 2 filled, beside the backups of a whole run", SparseNewUsers(), true},
      {"438 users, filled past the guard's reading", HoledNewUsers(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    fs.AddFile("bbs.msg", NewMessages(4));
    fs.AddFile("user.fil", c.users);
    if (c.backups) {
      fs.AddFile("bbs.msg.v280", OldMessages(4));
      fs.AddFile("user.fil.v280", SparseOldUsers());
    }
    const std::vector<std::string> before = fs.List();
    ScriptedConsole console("y");
    EXPECT_EQ(RunInMemory(fs, console), status::kWrongLayout);
    EXPECT_TRUE(fs.Contents("user.fil") == c.users);
    EXPECT_TRUE(fs.Contents("bbs.msg") == NewMessages(4));
    EXPECT_EQ(fs.List(), before);
    EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << console.errors();
    EXPECT_EQ(console.errors().rfind("conv3: bbs.msg holds 3.xx headers (MSGREC) already, and nothing shows that "
                                     "user.fil still holds",
                                     0),
              0u)
        << console.errors();
    const std::string copy = c.backups ? "user.fil.v280.2" : "user.fil.v280";
    EXPECT_NE(console.errors().find("keep a copy of it as " + copy + " and run conv3 again"), std::string::npos)
        << console.errors();
  }
}

// A sparse 2.80 user file of the same size that an earlier run did leave
// behind is finished, on the evidence of that run's backup: cut off between
// its two replacements, or refused there (76) after another program wrote to
// user.fil in place; and likewise once the sysop, told so, keeps a copy.
TEST(Conv3InProcess, ASparse280UserFileLeftBehindIsFinishedOnEvidence) {
  const std::string users = SparseOldUsers();
  std::string written = users;
  written.replace(20 * 73, 73, testing::UserImage280(User280(20)));
  enum Left { kCutOff, kChanged, kCopied };
  for (const Left left : {kCutOff, kChanged, kCopied}) {
    SCOPED_TRACE(left == kCutOff ? "cut off" : left == kChanged ? "changed in place" : "copied by the sysop");
    MemFileSystem fs;
    fs.AddFile("bbs.msg", OldMessages(4));
    fs.AddFile("user.fil", users);
    bool met = false;
    // The write in place comes as bbs.msg is replaced, before user.fil's turn.
    fs.SetFaultHook([&](const FsOp& op) {
      if (op.kind != FsOpKind::kReplace || op.path != (left == kChanged ? "backup.bak" : "backup.fil") || met)
        return 0;
      met = true;
      if (left != kChanged) return err::kAccessDenied;
      fs.ModifyFile("user.fil", written);
      return 0;
    });
    ScriptedConsole first("y");
    const int status = RunInMemory(fs, first);
    ASSERT_TRUE(met);
    fs.SetFaultHook(nullptr);
    EXPECT_EQ(status, left == kChanged ? status::kPartlyDone : err::kAccessDenied) << first.errors();
    EXPECT_TRUE(fs.Contents("bbs.msg") == NewMessages(4));
    // The converted file's backup is its only old copy: it stays.
    EXPECT_TRUE(fs.Contents("bbs.msg.v280") == OldMessages(4)) << first.errors();
    if (left == kChanged) {
      EXPECT_NE(first.errors().find("the old bbs.msg is kept as bbs.msg.v280"), std::string::npos) << first.errors();
    }
    const std::string now = fs.Contents("user.fil");
    if (left == kCopied) {
      // No backup of the earlier run left: the sysop is asked, and answers with a copy.
      ASSERT_EQ(fs.Delete("user.fil.v280"), 0);
      ScriptedConsole asked("y");
      EXPECT_EQ(RunInMemory(fs, asked), status::kWrongLayout);
      EXPECT_NE(asked.errors().find("keep a copy of it as user.fil.v280"), std::string::npos) << asked.errors();
      fs.AddFile("user.fil.v280", now);
    }
    ScriptedConsole again("y");
    EXPECT_EQ(RunInMemory(fs, again), 0) << again.errors();
    EXPECT_NE(again.errors().find("only user.fil is converted"), std::string::npos) << again.errors();
    EXPECT_TRUE(fs.Contents("bbs.msg") == NewMessages(4));
    EXPECT_TRUE(fs.Contents("user.fil") == Converted(now));
  }
}

// Without locks another run may remove a scratch file and make its own
// under that name just before this run puts it in place: this run then
// refuses (75) and leaves the other's file and both data files alone. Also
// between the two replacements (76): bbs.msg stays converted.
TEST(Conv3InProcess, WithoutLocksAScratchFileThatIsNoLongerTheRunsOwnIsNeverPutInPlace) {
  for (const std::string scratch : {"backup.bak", "backup.fil"}) {
    SCOPED_TRACE(scratch);
    MemFileSystem fs;
    fs.RefuseLocks();
    fs.AddFile("bbs.msg", OldMessages(4));
    fs.AddFile("user.fil", OldUsers(5));
    int looks = 0;
    fs.SetFaultHook([&](const FsOp& op) {
      // The first look at the name is the claim before it is made; the second, the check before it is put in place.
      if (op.kind == FsOpKind::kInfo && op.path == scratch && ++looks == 2) fs.AddFile(scratch, "another run's");
      return 0;
    });
    ScriptedConsole console("y");
    const int status = RunInMemory(fs, console);
    ASSERT_GE(looks, 2);
    const bool first = scratch == "backup.bak";
    EXPECT_EQ(status, first ? status::kInUse : status::kPartlyDone) << console.errors();
    EXPECT_EQ(fs.Contents(scratch), "another run's");
    EXPECT_TRUE(fs.Contents("bbs.msg") == (first ? OldMessages(4) : NewMessages(4)));
    EXPECT_TRUE(fs.Contents("user.fil") == OldUsers(5));
    EXPECT_NE(console.errors().find(scratch + ", the new " + (first ? "bbs.msg" : "user.fil") +
                                    ", was replaced by another program"),
              std::string::npos)
        << console.errors();
    EXPECT_EQ(console.output().find("Conversion finished"), std::string::npos);
  }
}

}  // namespace
}  // namespace bbs
