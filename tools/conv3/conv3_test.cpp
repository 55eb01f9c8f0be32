#include "tools/conv3/conv3.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

using testing::MsgFields;
using testing::RunProcess;
using testing::TempDir;
using testing::UserFields;

// Header i of a test file. MSGBBS holds its full six characters and the tag
// area up to 20, so both conversions of width show in every file.
MsgFields Header(int i) {
  MsgFields f;
  f.num = 1000 + i;
  f.type = i % 2 ? "P" : "B";
  f.status = i % 3 ? "N" : "K";
  f.length = i * 311 - 5000;
  f.to = "DL" + std::to_string(i % 1000);
  f.bbs = "DB0" + std::string(3, static_cast<char>('A' + i % 26));
  f.from = "DK9XYZ";
  f.time = "08:15";
  f.date = "24.12.93";
  f.title = "Title of message " + std::to_string(i);
  f.tag = std::string(i % 21, static_cast<char>('a' + i % 26));
  f.byte = static_cast<std::uint8_t>(i * 13);
  return f;
}

MsgFields ConvertedHeader(int i) {
  MsgFields f = Header(i);
  if (f.tag.size() > 12) f.tag.resize(12);
  return f;
}

UserFields User280(int i) {
  UserFields f;
  f.call = "DL" + std::to_string(i % 10000);
  f.name = "User number " + std::to_string(i);
  f.type = static_cast<std::uint8_t>(i * 7);
  f.mybbs = i % 2 ? "DB0ABC" : "";
  f.liststatus = i % 3 ? -i : i * 100003;
  f.time = "12:" + std::to_string(10 + i % 50);
  f.date = "01.02.93";
  for (int k = 0; k < 5; ++k) f.kinds[k] = static_cast<std::uint8_t>(i + k * 51);
  return f;
}

UserFields ConvertedUser(int i) {
  UserFields f = User280(i);
  f.ucount = "1";
  return f;
}

// Old records carry junk behind their values; new ones must have zeros there.
std::string OldMessages(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::MsgImage280(Header(i), '\xEE');
  return data;
}
std::string NewMessages(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::MsgImage3(ConvertedHeader(i));
  return data;
}
std::string OldUsers(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage280(User280(i), '\xEE');
  return data;
}
std::string NewUsers(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage3(ConvertedUser(i));
  return data;
}

const std::string kWarning =
    "This program will convert your files from v2.80 to v3.xx format.\r\n"
    "You have to run,only once,else you are going to loose your files.\r\n"
    "You should better make a back up copy of ur current files,in case\r\n"
    "of an accident.\r\n"
    "Proceed ? (Y/N)\r\n";
const std::string kFinished = "\aConversion finished.\r\n";

bool IsReport(const std::string& output, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  return std::regex_match(output, std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

void MakeReadOnly(const TempDir& dir, const std::string& name) { ::chmod((dir / name).c_str(), 0444); }

testing::ProcessResult RunConv3Binary(const TempDir& dir, std::string_view answer) {
  return RunProcess(CONV3_BIN, {}, dir.path(), answer);
}

struct ConvertCase {
  int messages;
  int users;
  const char* message_name;
  const char* user_name;
  const char* answer;
};

TEST(Conv3EndToEnd, ConvertsBothFilesInOrder) {
  const std::vector<ConvertCase> cases = {
      {0, 0, "bbs.msg", "user.fil", "y"},
      {1, 1, "bbs.msg", "user.fil", "Y"},
      {3, 2, "BBS.MSG", "User.Fil", "y"},
      // More than one record buffer on every side.
      {1200, 2000, "bbs.msg", "user.fil", "Y\r\n"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.messages) + " headers, " + std::to_string(c.users) + " users");
    TempDir dir;
    dir.Write(c.message_name, OldMessages(c.messages));
    dir.Write(c.user_name, OldUsers(c.users));
    dir.Write("backup.bak", "stale");
    const auto result = RunConv3Binary(dir, c.answer);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kWarning + kFinished);
    std::vector<std::string> names{c.message_name, c.user_name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);  // old spellings kept, no scratch file left
    EXPECT_EQ(dir.Read(c.message_name), NewMessages(c.messages));
    EXPECT_EQ(dir.Read(c.user_name), NewUsers(c.users));
  }
}

struct UnchangedCase {
  const char* what;
  bool messages;  // "bbs.msg" present
  bool users;     // "user.fil" present
  const char* read_only;
  const char* answer;
  std::string after_warning;
};

TEST(Conv3EndToEnd, ADeclinedOrImpossibleRunChangesNothing) {
  const std::vector<UnchangedCase> cases = {
      {"answer N", true, true, "", "N", ""},
      {"answer n", true, true, "", "n", ""},
      {"other key", true, true, "", "j", ""},
      {"end of input", true, true, "", "", ""},
      {"no bbs.msg", false, true, "", "y", "BBS.MSG file not found.\r\n"},
      {"no user.fil", true, false, "", "y", "USER.FIL file not found.\r\n"},
      {"no file at all", false, false, "", "y", "BBS.MSG file not found.\r\n"},
      {"read-only bbs.msg", true, true, "bbs.msg", "y", "BBS.MSG file not found.\r\n"},
      {"read-only user.fil", true, true, "user.fil", "y", "USER.FIL file not found.\r\n"},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> names;
    if (c.messages) names.push_back(dir.Write("bbs.msg", OldMessages(3)).filename());
    if (c.users) names.push_back(dir.Write("user.fil", OldUsers(3)).filename());
    if (*c.read_only) MakeReadOnly(dir, c.read_only);
    const auto result = RunConv3Binary(dir, c.answer);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kWarning + c.after_warning);
    EXPECT_EQ(dir.Names(), names);
    if (c.messages) {
      EXPECT_EQ(dir.Read("bbs.msg"), OldMessages(3));
    }
    if (c.users) {
      EXPECT_EQ(dir.Read("user.fil"), OldUsers(3));
    }
  }
}

TEST(Conv3EndToEnd, APartialRecordStopsTheRunBeforeAnythingIsReplaced) {
  struct Case {
    const char* what;
    std::string messages, users, backup_bak, backup_fil;
  };
  const std::vector<Case> cases = {
      {"in bbs.msg", OldMessages(3) + std::string(100, 'x'), OldUsers(2), NewMessages(3), ""},
      {"in user.fil", OldMessages(3), OldUsers(2) + std::string(72, 'x'), NewMessages(3), NewUsers(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("bbs.msg", c.messages);
    dir.Write("user.fil", c.users);
    const auto result = RunConv3Binary(dir, "y");
    EXPECT_EQ(result.status, 100);
    ASSERT_EQ(result.output.rfind(kWarning, 0), 0u);
    EXPECT_TRUE(IsReport(result.output.substr(kWarning.size()), 100)) << result.output;
    EXPECT_EQ(dir.Read("bbs.msg"), c.messages);
    EXPECT_EQ(dir.Read("user.fil"), c.users);
    EXPECT_EQ(dir.Read("backup.bak"), c.backup_bak);
    EXPECT_EQ(dir.Read("backup.fil"), c.backup_fil);
  }
}

// ---- in-process, through the in-memory file system ----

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
  EXPECT_EQ(clean.List(), (std::vector<std::string>{"bbs.msg", "user.fil"}));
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
  const std::string screen = std::string(ScriptedConsole::kClearScreen) + kWarning;
  for (const FsOp& op : ops) {
    SCOPED_TRACE(std::string(FsOpName(op.kind)) + " " + op.path + " #" + std::to_string(op.index));
    MemFileSystem fs;
    fresh(fs);
    const int code = FittingError(op.kind);
    fs.FailOperation(op.index, code);
    ScriptedConsole console("y");
    const int status = RunInMemory(fs, console);
    if (op.kind == FsOpKind::kLock) {
      EXPECT_EQ(status, status::kInUse);
      EXPECT_EQ(console.errors().rfind("conv3: ", 0), 0u) << console.errors();
    } else {
      ASSERT_EQ(console.output().rfind(screen, 0), 0u);
      const std::string rest = console.output().substr(screen.size());
      if (op.index <= opened) {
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

}  // namespace
}  // namespace bbs
