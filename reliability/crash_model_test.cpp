// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The in-memory file system's power cut must lose whatever the weakest file
// system that keeps the POSIX promises may lose, or the power-cut sweeps
// prove nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"

namespace bbs {
namespace {

void WriteFile(MemFileSystem& fs, std::string_view name, std::string_view data, bool sync) {
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.Open(name, OpenMode::kCreate, &file), 0);
  ASSERT_EQ(file->WriteAt(0, data.data(), data.size()), 0);
  if (sync) {
    ASSERT_EQ(file->Sync(), 0);
  }
  ASSERT_EQ(file->Close(), 0);
}

TEST(CrashModel, UnsyncedDataAndUndurableEntriesAreLost) {
  MemFileSystem fs;
  fs.AddFile("old.dat", "old");
  WriteFile(fs, "synced.new", "complete", true);   // data durable, entry not
  WriteFile(fs, "unsynced.new", "complete", false);
  ASSERT_EQ(fs.Delete("old.dat"), 0);
  fs.Crash();
  // Neither new entry was made durable; the delete was not either.
  EXPECT_EQ(fs.List(), std::vector<std::string>{"old.dat"});
  EXPECT_EQ(fs.Contents("old.dat"), "old");
}

TEST(CrashModel, ReplaceMakesTheDirectoryDurableButNotUnsyncedData) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "scratch synced" : "scratch not synced");
    MemFileSystem fs;
    fs.AddFile("bbs.msg", "old records");
    WriteFile(fs, "msg.bak", "new records", sync);
    ASSERT_EQ(fs.Replace("msg.bak", "bbs.msg"), 0);
    fs.Crash();
    EXPECT_EQ(fs.List(), std::vector<std::string>{"bbs.msg"});
    // Without the sync the name survives and the data does not: the very fault
    // that the replacement's order guards against.
    EXPECT_EQ(fs.Contents("bbs.msg"), sync ? "new records" : "");
  }
}

TEST(CrashModel, AnySubsetOfPendingDirectoryChangesSurvives) {
  // Create, sync, then rename the old file away without a directory sync: a
  // crash may keep the rename and lose the create, which leaves neither name.
  const auto run = [](MemFileSystem& fs) {
    fs.AddFile("a.fwd", "old");
    WriteFile(fs, "a.new", "new", true);
    ASSERT_EQ(fs.Rename("a.fwd", "a.old"), 0);
    ASSERT_EQ(fs.pending_directory_changes(), 2u);  // create, rename
  };
  const std::vector<std::pair<std::vector<bool>, std::vector<std::string>>> cases = {
      {{false, false}, {"a.fwd"}},
      {{true, false}, {"a.fwd", "a.new"}},
      {{false, true}, {"a.old"}},  // the rename without the create
      {{true, true}, {"a.new", "a.old"}},
  };
  for (const auto& [kept, names] : cases) {
    SCOPED_TRACE(testing::PrintToString(kept));
    MemFileSystem fs;
    run(fs);
    fs.Crash(CrashPlan{kept});
    EXPECT_EQ(fs.List(), names);
  }
}

TEST(CrashModel, ADirectorySyncMakesItsChangesDurable) {
  MemFileSystem fs;
  fs.AddFile("a.fwd", "old");
  WriteFile(fs, "a.new", "new", true);
  ASSERT_EQ(fs.SyncDirectory(""), 0);
  ASSERT_EQ(fs.Rename("a.fwd", "a.old"), 0);
  fs.Crash(CrashPlan{{true}});
  EXPECT_EQ(fs.List(), (std::vector<std::string>{"a.new", "a.old"}));
  EXPECT_EQ(fs.Contents("a.new"), "new");
}

TEST(CrashModel, UnsyncedDataSurvivesInPieces) {
  const std::string old_data(2 * kCrashPiece, 'o');
  const std::string new_data(3 * kCrashPiece + 10, 'n');
  const std::string o(kCrashPiece, 'o'), n(kCrashPiece, 'n'), z(kCrashPiece, '\0');
  using Data = CrashPlan::Data;
  const std::vector<std::pair<Data, std::string>> cases = {
      {Data::kNone, old_data},
      {Data::kAll, new_data},
      {Data::kSizeOnly, o + o + z + std::string(10, '\0')},
      {Data::kEvenPieces, n + o + n + std::string(10, '\0')},
      {Data::kOddPieces, o + n + z + std::string(10, 'n')},
  };
  for (const auto& [data, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(data));
    MemFileSystem fs;
    fs.AddFile("a.dat", old_data);
    std::unique_ptr<File> file;
    ASSERT_EQ(fs.Open("a.dat", OpenMode::kReadWrite, &file), 0);
    ASSERT_EQ(file->WriteAt(0, new_data.data(), new_data.size()), 0);
    fs.Crash(CrashPlan{{}, data});
    EXPECT_EQ(fs.Contents("a.dat"), expected);
  }
}

TEST(CrashModel, ASyncMakesTheModeDurable) {
  for (const bool sync : {true, false}) {
    MemFileSystem fs;
    fs.AddFile("a.dat", "data");
    fs.SetPermissions("a.dat", 0600, 1, 1);
    std::unique_ptr<File> file;
    ASSERT_EQ(fs.Open("a.dat", OpenMode::kReadWrite, &file), 0);
    FileInfo model;
    model.mode = 0660;
    model.owner = 3000;
    model.group = 2000;
    ASSERT_EQ(file->AdoptPermissions(model), 0);
    if (sync) {
      ASSERT_EQ(file->Sync(), 0);
    }
    fs.Crash();
    EXPECT_EQ(fs.InfoOf("a.dat").mode, sync ? 0660u : 0600u);
    EXPECT_EQ(fs.InfoOf("a.dat").group, sync ? 2000u : 1u);
  }
}

TEST(CrashModel, EmptyingAFileReachesTheDiskAtOnce) {
  MemFileSystem fs;
  fs.AddFile("user.bak", "an earlier run's scratch");
  WriteFile(fs, "user.bak", "not synced", false);
  fs.Crash();
  EXPECT_EQ(fs.Contents("user.bak"), "");
}

TEST(CrashModel, APowerCutStopsEveryLaterOperation) {
  MemFileSystem fs;
  fs.AddFile("a.dat", "old");
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.Open("a.dat", OpenMode::kReadWrite, &file), 0);  // op 0
  fs.CrashBeforeOperation(2);
  ASSERT_EQ(file->WriteAt(0, "new", 3), 0);  // op 1
  EXPECT_FALSE(fs.crashed());
  EXPECT_EQ(file->Sync(), err::kNotReady);  // op 2: the power goes
  EXPECT_TRUE(fs.crashed());
  // Old handles are dead, and nothing that follows has an effect.
  EXPECT_NE(file->WriteAt(0, "xyz", 3), 0);
  EXPECT_EQ(fs.Delete("a.dat"), err::kNotReady);
  std::unique_ptr<File> other;
  EXPECT_EQ(fs.Open("b.dat", OpenMode::kCreate, &other), err::kNotReady);
  EXPECT_EQ(fs.List(), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(fs.Contents("a.dat"), "old");
}

}  // namespace
}  // namespace bbs
