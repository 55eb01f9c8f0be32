// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support.h"
#include "tools/conv3/conv3_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Runs the built conv3 program as a process of its own in a fresh temporary directory and judges
// it by what it leaves outside: exit status, both output streams, file names and file bytes. Each
// test writes 2.80 images from the fixtures, feeds the answer to the Y/N question and compares the
// files with the expected images. The cases cover full conversions, runs that end without touching
// anything, files that cannot be opened, partial records and a second run over converted data.
// Read-only files are made here by dropping the write permission after the content is written.
void MakeReadOnly(const TempDir& dir, const std::string& name) {
  std::filesystem::permissions(dir / name, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
}

// The program gets no arguments: it finds its files by bare name, so the directory it runs in
// decides what it converts.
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
  // Only the 1200-header case reaches header 13, the first whose tag (13 % 21 = 13 characters)
  // must be cut to 12; the smaller cases leave every tag whole.
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.messages) + " headers, " + std::to_string(c.users) + " users");
    TempDir dir;
    dir.Write(c.message_name, OldMessages(c.messages));
    dir.Write(c.user_name, OldUsers(c.users));
    // A leftover scratch file must neither stop the run nor leak into the result; the list of
    // names below shows that it is gone afterwards.
    dir.Write("backup.bak", "stale");
    const auto result = RunConv3Binary(dir, c.answer);
    EXPECT_EQ(result.status, 0);
    // Unlike the in-process tests, no clear-screen text is expected before the warning.
    EXPECT_EQ(result.output, kWarning + kFinished);
    // The backups get lower-case names whatever the spelling of the originals. Sorting is by byte,
    // so the third case gives BBS.MSG, User.Fil, bbs.msg.v280, user.fil.v280.
    std::vector<std::string> names{c.message_name, c.user_name, "bbs.msg.v280", "user.fil.v280"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);  // old spellings kept, no scratch file left, the old files kept
    EXPECT_EQ(dir.Read("bbs.msg.v280"), OldMessages(c.messages));
    EXPECT_EQ(dir.Read("user.fil.v280"), OldUsers(c.users));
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
  std::string error_start;  // the start of the one line on standard error, "" for none
};

TEST(Conv3EndToEnd, ADeclinedOrImpossibleRunChangesNothing) {
  const std::string missing = " was not found here; nothing was changed. Run conv3 in the BBS directory";
  // With neither file present only bbs.msg is reported, since it is looked for first.
  const std::vector<UnchangedCase> cases = {
      {"answer N", true, true, "", "N", "", ""},
      {"answer n", true, true, "", "n", "", ""},
      {"other key", true, true, "", "j", "", ""},
      {"end of input", true, true, "", "", "", ""},
      {"no bbs.msg", false, true, "", "y", "BBS.MSG file not found.\r\n", "conv3: bbs.msg" + missing},
      {"no user.fil", true, false, "", "y", "USER.FIL file not found.\r\n", "conv3: user.fil" + missing},
      {"no file at all", false, false, "", "y", "BBS.MSG file not found.\r\n", "conv3: bbs.msg" + missing},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> names;
    // Names are added in alphabetical order, so the list needs no sorting before it is compared.
    if (c.messages) names.push_back(dir.Write("bbs.msg", OldMessages(3)).filename().string());
    if (c.users) names.push_back(dir.Write("user.fil", OldUsers(3)).filename().string());
    if (*c.read_only) MakeReadOnly(dir, c.read_only);
    const auto result = RunConv3Binary(dir, c.answer);
    // A missing file ends with 0, just like a declined run; only the message tells them apart.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kWarning + c.after_warning);
    // An empty start would match any text as a prefix, so silence has to be checked by equality.
    if (c.error_start.empty()) {
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_EQ(result.errors.rfind(c.error_start, 0), 0u) << result.errors;
      EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    EXPECT_EQ(dir.Names(), names);
    if (c.messages) {
      EXPECT_EQ(dir.Read("bbs.msg"), OldMessages(3));
    }
    if (c.users) {
      EXPECT_EQ(dir.Read("user.fil"), OldUsers(3));
    }
  }
}

// A file that is there but cannot be opened is no missing file: the run-time
// report, its number as the status (a batch file stops), and one line naming
// the file and the reason.
TEST(Conv3EndToEnd, AFileThatCannotBeOpenedIsARunTimeError) {
  struct Case {
    const char* what;
    const char* read_only;  // a file made read-only
    const char* directory;  // a directory in the file's place
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"read-only bbs.msg", "bbs.msg", "", "conv3: bbs.msg: "},
      {"read-only user.fil", "user.fil", "", "conv3: user.fil: "},
      {"bbs.msg a directory", "", "bbs.msg", "conv3: bbs.msg: "},
      {"user.fil a directory", "", "user.fil", "conv3: user.fil: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The view makes this a comparison of characters, not of pointers. The file is left out where
    // a directory is to take its name.
    if (std::string_view(c.directory) != "bbs.msg") dir.Write("bbs.msg", OldMessages(3));
    if (std::string_view(c.directory) != "user.fil") dir.Write("user.fil", OldUsers(3));
    if (*c.directory) std::filesystem::create_directory(dir / c.directory);
    if (*c.read_only) MakeReadOnly(dir, c.read_only);
    const auto names = dir.Names();
    const auto result = RunConv3Binary(dir, "y");
    EXPECT_EQ(result.status, 5);
    // Must be an ASSERT: substr below throws if the output is shorter than the warning.
    ASSERT_EQ(result.output.rfind(kWarning, 0), 0u) << result.output;
    EXPECT_TRUE(IsReport(result.output.substr(kWarning.size()), 5)) << result.output;
    EXPECT_EQ(result.errors.rfind(c.error_start, 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find("(bbs.msg and user.fil are unchanged)\n"), std::string::npos) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_EQ(dir.Names(), names);
    // An empty name yields the terminating zero here, so the read-only cases check both files; a
    // directory case skips only the one it replaced.
    if (*c.directory != 'b') {
      EXPECT_EQ(dir.Read("bbs.msg"), OldMessages(3));
    }
    if (*c.directory != 'u') {
      EXPECT_EQ(dir.Read("user.fil"), OldUsers(3));
    }
  }
}

TEST(Conv3EndToEnd, APartialRecordStopsTheRunBeforeAnythingIsReplaced) {
  struct Case {
    const char* what;
    std::string messages, users, backup_bak, backup_fil;
  };
  // The scratch contents show the order of work: bbs.msg is converted in full before user.fil, and
  // whole records ahead of the partial one are still written. The 72 extra bytes are one short of
  // a 73-byte 2.80 user record.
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
    // After this failure the scratch files stay behind with what was converted so far.
    EXPECT_EQ(dir.Read("backup.bak"), c.backup_bak);
    EXPECT_EQ(dir.Read("backup.fil"), c.backup_fil);
  }
}

// The real program on a directory a whole run converted, but for a sparse
// 3.xx user file in place of the converted one (73 users, two filled: 7,008
// bytes, also 96 2.80 users), with and without the backups of that run: it
// is refused, nothing changed, never converted again.
TEST(Conv3EndToEnd, ASparseConvertedUserFileBesideConvertedHeadersIsRefused) {
  // 73 * 96 = 7,008 = 96 * 73, so the size alone fits both layouts.
  std::string sparse(73 * 96, '\0');
  sparse.replace(5 * 96, 96, UserImage3(ConvertedUser(5)));
  sparse.replace(40 * 96, 96, UserImage3(ConvertedUser(40)));
  for (const bool backups : {false, true}) {
    SCOPED_TRACE(backups ? "with the backups" : "without backups");
    TempDir dir;
    dir.Write("bbs.msg", OldMessages(3));
    // 96 old users also take 7,008 bytes, so the backup kept by the first run has the same size as
    // the sparse file but other contents; it must not count as evidence that user.fil is still
    // 2.80.
    dir.Write("user.fil", OldUsers(96));
    ASSERT_EQ(RunConv3Binary(dir, "y").status, 0);
    dir.Write("user.fil", sparse);
    if (!backups) {
      std::filesystem::remove(dir / "bbs.msg.v280");
      std::filesystem::remove(dir / "user.fil.v280");
    }
    const std::vector<std::string> names = dir.Names();
    const auto result = RunConv3Binary(dir, "y");
    EXPECT_EQ(result.status, 65) << result.errors;
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(dir.Read("user.fil") == sparse);
    EXPECT_EQ(dir.Read("bbs.msg"), NewMessages(3));
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_NE(result.errors.find("nothing shows that user.fil still holds"), std::string::npos) << result.errors;
  }
}

}  // namespace
}  // namespace bbs
