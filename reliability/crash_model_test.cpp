// The in-memory file system's power cut must lose exactly what a journalling
// file system may lose, or the power-cut sweeps prove nothing.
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

TEST(CrashModel, PendingDirectoryChangesSurviveOnlyInTheirOrder) {
  // Delete then rename, without a directory sync: a crash may keep the delete
  // alone, which loses the file; the model must offer that outcome.
  MemFileSystem fs;
  fs.AddFile("bbs.msg", "old");
  WriteFile(fs, "msg.bak", "new", true);
  ASSERT_EQ(fs.Delete("bbs.msg"), 0);
  ASSERT_EQ(fs.Rename("msg.bak", "bbs.msg"), 0);
  ASSERT_EQ(fs.pending_directory_changes(), 3u);  // create, delete, rename

  const std::vector<std::vector<std::string>> expected = {
      {"bbs.msg"},             // nothing kept: the old file
      {"bbs.msg", "msg.bak"},  // the create
      {"msg.bak"},             // the create and the delete: no "bbs.msg"
      {"bbs.msg"},             // all three: the new file
  };
  for (std::size_t keep = 0; keep < expected.size(); ++keep) {
    SCOPED_TRACE(keep);
    MemFileSystem copy;
    copy.AddFile("bbs.msg", "old");
    WriteFile(copy, "msg.bak", "new", true);
    ASSERT_EQ(copy.Delete("bbs.msg"), 0);
    ASSERT_EQ(copy.Rename("msg.bak", "bbs.msg"), 0);
    copy.Crash(keep);
    EXPECT_EQ(copy.List(), expected[keep]);
    if (keep == 3) {
      EXPECT_EQ(copy.Contents("bbs.msg"), "new");
    }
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
