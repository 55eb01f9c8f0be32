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

}  // namespace
}  // namespace bbs
