// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/search_test_support.h"
#include "common/test_support.h"
#include "common/text_file.h"
#include "common/win_platform.h"

namespace bbs {
namespace {

using bbs::testing::AllOf;
using bbs::testing::Listed;
using bbs::testing::TempDir;

std::string ReadAll(FileSystem& fs, const std::string& path) {
  std::unique_ptr<File> file;
  if (fs.Open(path, OpenMode::kRead, &file) != 0) return "<cannot open>";
  std::string data(1024, '\0');
  std::size_t got = 0;
  EXPECT_EQ(file->ReadAt(0, data.data(), data.size(), &got), 0);
  file->Close();
  data.resize(got);
  return data;
}

int WriteAll(FileSystem& fs, const std::string& path, std::string_view text) {
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, OpenMode::kCreate, &file)) return e;
  if (int e = file->WriteAt(0, text.data(), text.size())) return e;
  return file->Close();
}

void SetAttributes(const std::filesystem::path& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes));
}

// Whether the system gives change notifications for `directory` at all (a
// file system without them leaves the write check to size and time).
bool ReportsChanges(const std::filesystem::path& directory) {
  const HANDLE handle = ::CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  alignas(DWORD) char buffer[1024];
  OVERLAPPED pending{};
  pending.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const bool armed = ::ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE,
                                             nullptr, &pending, nullptr) != 0;
  if (armed) {
    ::CancelIoEx(handle, &pending);
    DWORD n = 0;
    ::GetOverlappedResult(handle, &pending, &n, TRUE);
  }
  ::CloseHandle(pending.hEvent);
  ::CloseHandle(handle);
  return armed;
}

class CommonWinFileSystem : public ::testing::Test {
 protected:
  std::string At(std::string_view name) const { return (dir / name).string(); }
  TempDir dir;
  WinFileSystem fs;
};

TEST_F(CommonWinFileSystem, NamesResolveWithoutRegardToCaseAndKeepTheirSpelling) {
  dir.Write("BBS.MSG", "upper");
  EXPECT_EQ(ReadAll(fs, At("bbs.msg")), "upper");
  EXPECT_EQ(ReadAll(fs, At("Bbs.Msg")), "upper");
  // Creating a name that matches in any case reuses that entry.
  ASSERT_EQ(WriteAll(fs, At("bbs.msg"), "new"), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"BBS.MSG"});
  EXPECT_EQ(dir.Read("BBS.MSG"), "new");
  // A fresh scratch file, a private one too, takes the place, and the
  // spelling, of the entry it removes.
  std::unique_ptr<File> file;
  for (const OpenMode mode : {OpenMode::kCreateFresh, OpenMode::kCreatePrivate}) {
    const std::string text = mode == OpenMode::kCreateFresh ? "fresh" : "private";
    ASSERT_EQ(fs.Open(At("bbs.MSG"), mode, &file), 0);
    ASSERT_EQ(file->WriteAt(0, text.data(), text.size()), 0);
    ASSERT_EQ(file->Close(), 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"BBS.MSG"});
    EXPECT_EQ(dir.Read("BBS.MSG"), text);
  }
  ASSERT_EQ(fs.Delete(At("BbS.mSg")), 0);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(fs.Delete(At("none")), err::kFileNotFound);
  EXPECT_EQ(fs.Open(At("nodir/x"), OpenMode::kRead, &file), err::kPathNotFound);
}

TEST_F(CommonWinFileSystem, TheReadOnlyAttributeProtectsAFile) {
  const auto path = dir.Write("USER.FIL", "keep");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  ASSERT_TRUE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kCreate, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kCreateFresh, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kCreatePrivate, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Delete(At("user.fil")), err::kAccessDenied);
  dir.Write("new.fil", "x");
  EXPECT_EQ(fs.Replace(At("new.fil"), At("user.fil")), err::kAccessDenied);
  EXPECT_EQ(dir.Read("USER.FIL"), "keep");
  EXPECT_EQ(ReadAll(fs, At("user.fil")), "keep");  // reading is allowed
  SetAttributes(path, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &file), 0);
}

TEST_F(CommonWinFileSystem, DirectoriesAndDevicesAreNoFiles) {
  std::filesystem::create_directory(dir / "Sub");
  std::unique_ptr<File> file;
  for (const OpenMode mode :
       {OpenMode::kRead, OpenMode::kCreate, OpenMode::kCreateFresh, OpenMode::kCreatePrivate, OpenMode::kReadRegular})
    EXPECT_EQ(fs.Open(At("sub"), mode, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Delete(At("SUB")), err::kAccessDenied);
  EXPECT_TRUE(dir.Exists("Sub"));
  // A device name means the device in every directory: never opened here.
  for (const char* name : {"CON", "nul", "com1", "COM4.TXT", "lpt1.log", "aux ", "CONOUT$"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs.Open(At(name), OpenMode::kCreate, &file), err::kAccessDenied);
    EXPECT_EQ(fs.Open(name, OpenMode::kReadRegular, &file), err::kAccessDenied);
    FileInfo info;
    EXPECT_EQ(fs.Info(name, &info), err::kAccessDenied);
  }
  // Names that only begin like one are files.
  EXPECT_EQ(WriteAll(fs, At("COM10"), "x"), 0);
  EXPECT_EQ(WriteAll(fs, At("CONFIG.SYS"), "x"), 0);
}

TEST_F(CommonWinFileSystem, RenameOntoAnExistingNameInAnyCaseFails) {
  dir.Write("A.FWD", "a");
  dir.Write("b.new", "b");
  EXPECT_EQ(fs.Rename(At("b.new"), At("a.fwd")), err::kAccessDenied);
  EXPECT_EQ(fs.Rename(At("b.new"), At("A.FWD")), err::kAccessDenied);
  EXPECT_EQ(dir.Read("A.FWD"), "a");
  EXPECT_EQ(dir.Read("b.new"), "b");
  EXPECT_EQ(fs.Rename(At("missing"), At("c")), err::kFileNotFound);
  // A new name, and a new spelling of the same entry, are fine.
  ASSERT_EQ(fs.Rename(At("B.NEW"), At("b.old")), 0);
  ASSERT_EQ(fs.Rename(At("a.fwd"), At("a.Fwd")), 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.Fwd", "b.old"}));
}

TEST_F(CommonWinFileSystem, ReplaceKeepsTheOldSpellingAndRefusesAChangedFile) {
  dir.Write("USER.FIL", "old");
  dir.Write("user.bak", "new");
  ASSERT_EQ(fs.Replace(At("user.bak"), At("user.fil")), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"USER.FIL"});
  EXPECT_EQ(dir.Read("USER.FIL"), "new");
  // Without an old file it takes the name as given.
  dir.Write("x.tmp", "x");
  ASSERT_EQ(fs.Replace(At("X.TMP"), At("Fresh.Dat")), 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Fresh.Dat", "USER.FIL"}));
  EXPECT_EQ(fs.Replace(At("gone"), At("USER.FIL")), err::kFileNotFound);

  // The identity a run noted: another writer meanwhile stops both moves.
  FileInfo noted;
  ASSERT_EQ(fs.Info(At("user.fil"), &noted), 0);
  dir.Write("user.bak", "newer");
  ASSERT_EQ(WriteAll(fs, At("USER.FIL"), "written by the BBS"), 0);
  EXPECT_EQ(fs.Replace(At("user.bak"), At("user.fil"), &noted), err::kSharingViolation);
  EXPECT_EQ(fs.Rename(At("user.fil"), At("user.old"), &noted), err::kSharingViolation);
  EXPECT_EQ(dir.Read("USER.FIL"), "written by the BBS");
  ASSERT_EQ(fs.Info(At("user.fil"), &noted), 0);
  ASSERT_EQ(fs.Replace(At("user.bak"), At("user.fil"), &noted), 0);
  EXPECT_EQ(dir.Read("USER.FIL"), "newer");
}

// An open file cannot be replaced here, whatever its share mode: the platform
// says so, so that a run closes its old file first, and a program that holds
// the file open stops the replacement with both files as they were.
TEST_F(CommonWinFileSystem, AnOpenFileIsNeverReplaced) {
  EXPECT_FALSE(fs.ReplacesOpenFiles());
  dir.Write("bbs.msg", "old");
  dir.Write("msg.bak", "new");
  std::unique_ptr<File> held;
  ASSERT_EQ(fs.Open(At("bbs.msg"), OpenMode::kRead, &held), 0);
  EXPECT_EQ(fs.Replace(At("msg.bak"), At("bbs.msg")), err::kAccessDenied);
  EXPECT_EQ(dir.Read("bbs.msg"), "old");
  EXPECT_EQ(dir.Read("msg.bak"), "new");
  ASSERT_EQ(held->Close(), 0);
  ASSERT_EQ(fs.Replace(At("msg.bak"), At("bbs.msg")), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"bbs.msg"});
  EXPECT_EQ(dir.Read("bbs.msg"), "new");
}

TEST_F(CommonWinFileSystem, InfoTellsOneFileFromAnother) {
  dir.Write("a", "12345");
  dir.Write("b", "12345");
  FileInfo a, a_again, b;
  ASSERT_EQ(fs.Info(At("a"), &a), 0);
  ASSERT_EQ(fs.Info(At("A"), &a_again), 0);
  ASSERT_EQ(fs.Info(At("b"), &b), 0);
  EXPECT_EQ(a.size, 5u);
  EXPECT_TRUE(a.SameFileUnchanged(a_again));
  EXPECT_FALSE(a.SameFileUnchanged(b));
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.Open(At("a"), OpenMode::kReadWrite, &file), 0);
  FileInfo open_a;
  ASSERT_EQ(file->Info(&open_a), 0);
  EXPECT_TRUE(open_a.SameFileUnchanged(a));
  ::Sleep(20);
  ASSERT_EQ(file->WriteAt(0, "x", 1), 0);
  ASSERT_EQ(file->Close(), 0);
  ASSERT_EQ(fs.Info(At("a"), &a_again), 0);
  EXPECT_FALSE(a_again.SameFileUnchanged(a));  // the same size, a later time
  // A replacement keeps the hidden attribute of the file it replaces.
  SetAttributes(dir / "b", FILE_ATTRIBUTE_HIDDEN);
  ASSERT_EQ(fs.Info(At("b"), &b), 0);
  ASSERT_EQ(fs.Open(At("b.new"), OpenMode::kCreateFresh, &file), 0);
  ASSERT_EQ(file->AdoptPermissions(b), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_TRUE(::GetFileAttributesW((dir / "b.new").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(CommonWinFileSystem, ARegularReadOpensOnlyARegularFile) {
  dir.Write("DIRQRY.IN", "request");
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.Open(At("dirqry.in"), OpenMode::kReadRegular, &file), 0);
  std::string data(16, '\0');
  std::size_t got = 0;
  ASSERT_EQ(file->ReadAt(0, data.data(), data.size(), &got), 0);
  EXPECT_EQ(data.substr(0, got), "request");
  EXPECT_EQ(fs.Open(At("missing"), OpenMode::kReadRegular, &file), err::kFileNotFound);
}

TEST_F(CommonWinFileSystem, FindSortsLeavesOutDotHiddenAndSystemNamesAndNeverMatchesAnAlias) {
  for (const char* name : {"zeta.txt", "Alpha.FWD", "beta", "b.fwd", ".hidden", ".hidden.fwd", "c.fwdx"})
    dir.Write(name, "12345");
  dir.Write("empty.fwd", "");
  dir.Write("secret.fwd", "1");
  SetAttributes(dir / "secret.fwd", FILE_ATTRIBUTE_HIDDEN);
  dir.Write("system.fwd", "1");
  SetAttributes(dir / "system.fwd", FILE_ATTRIBUTE_SYSTEM);
  std::filesystem::create_directory(dir / "Dir.FWD");
  std::filesystem::create_directory(dir / ".git");

  const auto names_of = [](const DirListing& listing) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listing.size(); ++i) names.emplace_back(listing.name(i));
    return names;
  };
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.*"), kAttrAll, &listing), 0);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const bool is_dir = listing.name(i) == "Dir.FWD";
    EXPECT_EQ(listing.is_directory(i), is_dir) << listing.name(i);
    const std::uint64_t size = listing.name(i) == "empty.fwd" || is_dir ? 0 : listing.name(i).ends_with("m.fwd") || listing.name(i) == "secret.fwd" ? 1 : 5;
    EXPECT_EQ(listing.file_size(i), size) << listing.name(i);
  }
  EXPECT_EQ(names_of(listing), (std::vector<std::string>{"Alpha.FWD", "Dir.FWD", "b.fwd", "beta", "c.fwdx",
                                                         "empty.fwd", "secret.fwd", "system.fwd", "zeta.txt"}));
  // "*.fwd" as DOS means it: not "c.fwdx", whose 8.3 alias would match it;
  // hidden and system entries, and directories, only when asked for.
  ASSERT_EQ(fs.Find(At("*.fwd"), 0, &listing), 0);
  EXPECT_EQ(names_of(listing), (std::vector<std::string>{"Alpha.FWD", "b.fwd", "empty.fwd"}));
  ASSERT_EQ(fs.Find(At("*.fwd"), kAttrHidden | kAttrDirectory, &listing), 0);
  EXPECT_EQ(names_of(listing), (std::vector<std::string>{"Alpha.FWD", "Dir.FWD", "b.fwd", "empty.fwd", "secret.fwd"}));

  EXPECT_EQ(fs.Find(At("missing/*.*"), kAttrAll, &listing), err::kPathNotFound);
  EXPECT_TRUE(listing.empty());
}

// A search entry by entry gives exactly Find's listing, whether the directory
// fits one run, spills runs to the scratch file and merges them over several
// rounds, or finds no scratch space and stays in memory.
TEST_F(CommonWinFileSystem, SearchGivesFindsListingInAnySizeOfMemory) {
  std::mt19937 random(7);
  const std::string alphabet = "abcXYZ019._-~";
  for (int i = 0; i < 300; ++i) {
    std::string name(1 + random() % 14, 'a');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    if (name[0] == '.') name[0] = 'q';
    if (name.back() == '.') name.back() = 'q';  // Windows drops a final dot
    if (i % 23 == 0) {
      std::filesystem::create_directories(dir / "area" / name);
    } else {
      dir.Write("area/" + name, std::string(random() % 3 == 0 ? 0 : random() % 5000, 'x'));
    }
  }
  std::filesystem::create_directory(dir / "scratch");
  DirListing listing;
  ASSERT_EQ(fs.Find(At("area/*.*"), kAttrAll, &listing), 0);
  const std::vector<Listed> expected = AllOf(listing);
  ASSERT_GT(expected.size(), 250u);
  struct Case {
    std::size_t run_entries, fan_in;
    std::string scratch_dir;
    bool spills;
  };
  const Case cases[] = {
      {1024, 8, At("scratch"), false},    // one run, in memory
      {7, 3, At("scratch"), true},        // 43 runs, merged three at a time over four rounds
      {1, 2, At("scratch"), true},        // a run for every entry
      {50, 8, "", true},                  // one round of merging, in the user's temporary directory
      {5, 2, At("no/such/dir"), false},   // no scratch space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("runs of " + std::to_string(c.run_entries) + ", merged " + std::to_string(c.fan_in));
    WinFileSystem limited(SearchLimits{c.run_entries, c.fan_in, c.scratch_dir});
    std::unique_ptr<DirSearch> search;
    ASSERT_EQ(limited.Search(At("area/*.*"), kAttrAll, &search), 0);
    EXPECT_EQ(dynamic_cast<ListingSearch*>(search.get()) == nullptr, c.spills);
    EXPECT_EQ(AllOf(*search), expected);
    search.reset();
    ASSERT_EQ(limited.Find(At("area/*.b*"), 0, &listing), 0);
    ASSERT_EQ(limited.Search(At("area/*.b*"), 0, &search), 0);
    EXPECT_EQ(AllOf(*search), AllOf(listing));
  }
  // The scratch files are gone with their searches.
  EXPECT_TRUE(dir.Names("scratch").empty());
  std::unique_ptr<DirSearch> search;
  EXPECT_EQ(fs.Search(At("missing/*.*"), kAttrAll, &search), err::kPathNotFound);
}

TEST_F(CommonWinFileSystem, AFileLockBarsOtherLockersButNotThisProgramsReads) {
  dir.Write("A.FWD", "queue");
  std::unique_ptr<File> held, second, reader;
  ASSERT_EQ(fs.Open(At("a.fwd"), OpenMode::kReadWrite, &held), 0);
  ASSERT_EQ(held->LockExclusive(), 0);
  // The program reads the file it locked through another handle.
  EXPECT_EQ(ReadAll(fs, At("a.fwd")), "queue");
  ASSERT_EQ(fs.Open(At("a.fwd"), OpenMode::kReadWrite, &reader), 0);
  ASSERT_EQ(reader->WriteAt(5, "!", 1), 0);
  ASSERT_EQ(reader->Close(), 0);
  // Another run of the suite cannot lock it too.
  ASSERT_EQ(fs.Open(At("a.fwd"), OpenMode::kReadWrite, &second), 0);
  EXPECT_EQ(second->LockExclusive(), err::kLockViolation);
  ASSERT_EQ(held->Close(), 0);
  EXPECT_EQ(second->LockExclusive(), 0);
  ASSERT_EQ(second->Close(), 0);

  // Nor a file of which another program (the BBS) locked a record.
  const HANDLE bbs = ::CreateFileW((dir / "A.FWD").c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  OVERLAPPED record{};
  record.Offset = 81;
  ASSERT_TRUE(::LockFileEx(bbs, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 81, 0, &record));
  ASSERT_EQ(fs.Open(At("a.fwd"), OpenMode::kReadWrite, &second), 0);
  EXPECT_EQ(second->LockExclusive(), err::kLockViolation);
  ::UnlockFileEx(bbs, 0, 81, 0, &record);
  EXPECT_EQ(second->LockExclusive(), 0);
  ::CloseHandle(bbs);
}

// The BBS writing in place without changing the size or the time stamp (a
// FAT time stamp's two seconds, a time put back): the identity check cannot
// see it, the watch from the lock on does. The run's own reads and writes to
// other entries of the directory are no write to the file.
TEST_F(CommonWinFileSystem, AWriteThatKeepsSizeAndTimeIsSeenFromTheLockOn) {
  dir.Write("BBS.MSG", "header one");
  dir.Write("BBS.MSGX", "x");
  if (!ReportsChanges(dir.path()))
    GTEST_SKIP() << "this system gives no change notification for the directory; only the identity check answers";
  std::unique_ptr<File> held;
  ASSERT_EQ(fs.Open(At("bbs.msg"), OpenMode::kRead, &held), 0);
  EXPECT_FALSE(held->WatchesWrites());
  ASSERT_EQ(held->LockExclusive(), 0);
  ASSERT_TRUE(held->WatchesWrites());
  FileInfo before;
  ASSERT_EQ(held->Info(&before), 0);
  EXPECT_EQ(ReadAll(fs, At("BBS.MSG")), "header one");
  ASSERT_EQ(WriteAll(fs, At("bbs.msgx"), "xx"), 0);
  ASSERT_EQ(WriteAll(fs, At("other"), "y"), 0);
  ::Sleep(300);  // the system reports changes a moment after them
  EXPECT_FALSE(held->WrittenSinceLocked());

  const HANDLE bbs = ::CreateFileW((dir / "BBS.MSG").c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  FILETIME written;
  ASSERT_TRUE(::GetFileTime(bbs, nullptr, nullptr, &written));
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(bbs, "H", 1, &n, nullptr));
  ASSERT_TRUE(::SetFileTime(bbs, nullptr, nullptr, &written));
  ::CloseHandle(bbs);
  FileInfo after;
  ASSERT_EQ(fs.Info(At("bbs.msg"), &after), 0);
  ASSERT_TRUE(after.SameFileUnchanged(before)) << "the identity check alone misses this write";
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    seen = held->WrittenSinceLocked();
    if (!seen) ::Sleep(10);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(held->WrittenSinceLocked());
  EXPECT_EQ(ReadAll(fs, At("BBS.MSG")), "Header one");
}

// A BBS that writes records in place at any moment of a run, each time
// opening the file, writing, putting the time back and closing, so that size
// and time stay. A run: lock the old file, read it, keep it under a second
// name, make the new one, look once more, close, replace. Where the
// replacement goes through, the old file must be as the run read it, or the
// look after the replacement sees the write: a write is seen (the run is
// refused) or kept out, never lost.
TEST_F(CommonWinFileSystem, AWriteAtAnyMomentOfARunIsSeenOrKeptOut) {
  if (!ReportsChanges(dir.path()))
    GTEST_SKIP() << "this system gives no change notification for the directory; only the identity check answers";
  const std::wstring name = (dir / "BBS.MSG").wstring();
  dir.Write("BBS.MSG", "record 000");
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread bbs([&] {
    for (int n = 0; !stop; ++n) {
      const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {  // kept out, or between the names: again a moment later
        ::Sleep(1);
        continue;
      }
      FILETIME time;
      char digits[4];
      std::snprintf(digits, sizeof digits, "%03d", n % 1000);
      DWORD done = 0;
      OVERLAPPED at{};
      at.Offset = 7;
      if (::GetFileTime(file, nullptr, nullptr, &time) && ::WriteFile(file, digits, 3, &done, &at)) {
        ::SetFileTime(file, nullptr, nullptr, &time);
        ++writes;
      }
      ::CloseHandle(file);
      ::Sleep(4 + n % 13);
    }
  });
  int replaced = 0, refused = 0, busy = 0, seen_after = 0, lost = 0;
  for (int run = 0; run < 150; ++run) {
    std::unique_ptr<File> held;
    ASSERT_EQ(fs.Open(At("bbs.msg"), OpenMode::kRead, &held), 0);
    ASSERT_EQ(held->LockExclusive(), 0);
    ASSERT_TRUE(held->WatchesWrites());
    FileInfo noted;
    ASSERT_EQ(held->Info(&noted), 0);
    std::string read(10, '\0');
    std::size_t got = 0;
    ASSERT_EQ(held->ReadAt(0, read.data(), read.size(), &got), 0);
    const std::string old = "bbs.o" + std::to_string(run);
    ASSERT_EQ(fs.Link(At("bbs.msg"), At(old)), 0);
    ASSERT_EQ(WriteAll(fs, At("msg.bak"), "record new"), 0);
    ::Sleep(run % 4);
    const bool seen = held->WrittenSinceLocked();
    ASSERT_EQ(held->Close(), 0);
    const int e = seen ? err::kSharingViolation : fs.Replace(At("msg.bak"), At("bbs.msg"), &noted);
    if (e == err::kSharingViolation) {
      ++refused;
      continue;
    }
    if (e == err::kAccessDenied) {
      // The BBS had it open just then: nothing changed.
      ++busy;
      EXPECT_EQ(dir.Read("msg.bak"), "record new");
      continue;
    }
    ASSERT_EQ(e, 0);
    ++replaced;
    // Once more after the rename: a write that came just before it is seen,
    // and the old file is under its second name (a run ends with 75 then).
    if (fs.WrittenSinceLocked(noted)) {
      ++seen_after;
      continue;
    }
    if (dir.Read(old) != read) ++lost;
  }
  stop = true;
  bbs.join();
  std::printf("%d writes during 150 runs: %d replaced (%d seen just after), %d refused, %d met the file open, %d "
              "writes lost\n",
              writes.load(), replaced, seen_after, refused, busy, lost);
  EXPECT_GT(replaced, 0);
  EXPECT_GT(refused, 0);
  // Without a rename over the held file (Wine, FAT, Windows before 10 1709)
  // a write can still come in the one call between letting writers in and
  // the rename: the look after the replacement sees it.
  EXPECT_EQ(lost, 0);
}

// A touch of the old file by a Linux program under Wine (a new time stamp,
// the contents as they were): Wine reports it as a change of attributes,
// which the watch leaves alone, so the run takes it for no change. Elsewhere
// a touch is a change of the last-write time, which the watch counts as a
// write.
TEST_F(CommonWinFileSystem, ATouchByALinuxProgramUnderWineIsNoWrite) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) GTEST_SKIP() << "not under Wine: a touch here is a change of the last-write time";
  if (!ReportsChanges(dir.path()))
    GTEST_SKIP() << "this system gives no change notification for the directory; only the identity check answers";
  dir.Write("BBS.MSG", "header one");
  std::unique_ptr<File> held;
  ASSERT_EQ(fs.Open(At("bbs.msg"), OpenMode::kRead, &held), 0);
  ASSERT_EQ(held->LockExclusive(), 0);
  ASSERT_TRUE(held->WatchesWrites());
  FileInfo before;
  ASSERT_EQ(held->Info(&before), 0);
  char* path = unix_name((dir / "BBS.MSG").c_str());
  ASSERT_NE(path, nullptr);
  std::wstring command = L"start.exe /wait /unix /usr/bin/touch ";
  for (const char* c = path; *c != '\0'; ++c) command.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  ::HeapFree(::GetProcessHeap(), 0, path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  FileInfo after;
  for (int i = 0; i < 200 && fs.Info(At("bbs.msg"), &after) == 0 && after.modified_ns == before.modified_ns; ++i)
    ::Sleep(10);
  ASSERT_NE(after.modified_ns, before.modified_ns) << "the touch did not come";
  EXPECT_EQ(after.size, before.size);
  EXPECT_FALSE(fs.WrittenSinceLocked(before));
  EXPECT_FALSE(held->WrittenSinceLocked());
}

TEST_F(CommonWinFileSystem, TheRunLockIsAHiddenFileForTheRunOnly) {
  std::unique_ptr<DirectoryLock> first, second;
  ASSERT_EQ(fs.LockDirectory(dir.path().string(), &first), 0);
  ASSERT_NE(first, nullptr);
  const auto lock_file = dir / std::string(WinFileSystem::kRunLockName);
  EXPECT_TRUE(::GetFileAttributesW(lock_file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(fs.LockDirectory(dir.path().string() + "/", &second), err::kLockViolation);
  EXPECT_EQ(second, nullptr);
  // No search of the suite lists it, whatever the attributes asked for.
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.*"), kAttrAll, &listing), 0);
  EXPECT_TRUE(listing.empty());
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(lock_file));
  ASSERT_EQ(fs.LockDirectory(dir.path().string(), &second), 0);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(fs.LockDirectory(At("missing"), &first), err::kFileNotFound);
}

TEST_F(CommonWinFileSystem, SyncAndTextFilesThroughThePlatform) {
  TextWriter writer;
  ASSERT_EQ(writer.Create(fs, At("out.txt")), 0);
  ASSERT_EQ(writer.WriteLine("line"), 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(dir.Read("out.txt"), "line\r\n");
  EXPECT_EQ(fs.SyncDirectory(dir.path().string()), 0);
  EXPECT_EQ(fs.SyncDirectory(At("missing")), err::kFileNotFound);
}

TEST(CommonWinErrors, Win32ErrorsMapToDosNumbersWithTheSystemsWords) {
  EXPECT_EQ(DosErrorFromWin32(ERROR_FILE_NOT_FOUND), 2);
  for (DWORD e : {ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_DIRECTORY}) EXPECT_EQ(DosErrorFromWin32(e), 3) << e;
  EXPECT_EQ(DosErrorFromWin32(ERROR_TOO_MANY_OPEN_FILES), 4);
  for (DWORD e : {ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS, ERROR_WRITE_PROTECT})
    EXPECT_EQ(DosErrorFromWin32(e), 5) << e;
  EXPECT_EQ(DosErrorFromWin32(ERROR_SHARING_VIOLATION), 32);
  EXPECT_EQ(DosErrorFromWin32(ERROR_LOCK_VIOLATION), 33);
  for (DWORD e : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) EXPECT_EQ(DosErrorFromWin32(e), 101) << e;
  EXPECT_EQ(DosErrorFromWin32(ERROR_CRC, true), 101);
  EXPECT_EQ(DosErrorFromWin32(ERROR_CRC, false), 100);
  // The fault that follows carries the system's words, without a final period.
  try {
    Check(DosErrorFromWin32(ERROR_FILE_NOT_FOUND), 1, "bbs.msg");
    FAIL() << "no fault";
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 2);
    EXPECT_FALSE(fault.reason.empty());
    EXPECT_NE(fault.reason.back(), '.');
    EXPECT_EQ(fault.reason.find('\n'), std::string::npos);
  }
}

TEST(CommonWinNames, NamesAreUtf8AndOtherBytesCodePage437) {
  EXPECT_EQ(WideName("plain.txt"), L"plain.txt");
  EXPECT_EQ(WideName("m\xC3\xBC" "ll"), L"m\u00FCll");  // UTF-8
  EXPECT_EQ(WideName("m\x81ll"), L"m\u00FCll");         // code page 437's u-umlaut
  EXPECT_EQ(Utf8Name(L"m\u00FCll"), "m\xC3\xBC" "ll");
}

// ---- stops ----

int g_stops = 0;
void CountStop() { ++g_stops; }

TEST(CommonWinInterrupts, CtrlCAndCtrlBreakWaitWhileHeld) {
  g_stops = 0;
  SetStopAction(CountStop);
  WinInterrupts interrupts;
  EXPECT_TRUE(OnConsoleStop(CTRL_C_EVENT));
  EXPECT_EQ(g_stops, 1);  // not held: at once
  interrupts.Hold();
  interrupts.Hold();
  EXPECT_TRUE(OnConsoleStop(CTRL_BREAK_EVENT));
  EXPECT_TRUE(OnConsoleStop(CTRL_C_EVENT));
  EXPECT_EQ(g_stops, 1);
  interrupts.Release();
  EXPECT_EQ(g_stops, 1);  // still held once
  interrupts.Release();
  EXPECT_EQ(g_stops, 2);  // the stops that came meanwhile, as one
  interrupts.Release();   // more releases than holds change nothing
  interrupts.Hold();
  interrupts.Release();
  EXPECT_EQ(g_stops, 2);
  EXPECT_FALSE(OnConsoleStop(CTRL_LOGOFF_EVENT));  // left to the system
  EXPECT_EQ(g_stops, 2);
  SetStopAction(nullptr);
}

}  // namespace
}  // namespace bbs
