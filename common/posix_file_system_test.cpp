// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/posix_platform.h"
#include "common/search_test_support.h"
#include "common/test_support.h"
#include "common/text_file.h"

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

class CommonPosixFileSystem : public ::testing::Test {
 protected:
  std::string At(std::string_view name) const { return (dir / name).string(); }
  TempDir dir;
  PosixFileSystem fs;
};

TEST_F(CommonPosixFileSystem, NamesResolveWithoutRegardToCase) {
  dir.Write("BBS.MSG", "upper");
  EXPECT_EQ(ReadAll(fs, At("bbs.msg")), "upper");
  EXPECT_EQ(ReadAll(fs, At("Bbs.Msg")), "upper");
  // Creating a name that matches in any case reuses that entry.
  ASSERT_EQ(WriteAll(fs, At("bbs.msg"), "new"), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"BBS.MSG"});
  EXPECT_EQ(dir.Read("BBS.MSG"), "new");
  // An exact-case entry wins over another spelling.
  dir.Write("bbs.msg", "lower");
  EXPECT_EQ(ReadAll(fs, At("bbs.msg")), "lower");
  EXPECT_EQ(ReadAll(fs, At("BBS.MSG")), "new");
  EXPECT_EQ(ReadAll(fs, At("bBS.MSG")), "new");  // the first match in byte order
  ASSERT_EQ(fs.Delete(At("BbS.mSg")), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"bbs.msg"});
  EXPECT_EQ(fs.Delete(At("none")), err::kFileNotFound);
  EXPECT_EQ(ReadAll(fs, At("nodir/x")), "<cannot open>");
}

TEST_F(CommonPosixFileSystem, AFileWithoutWriteBitsIsReadOnlyEvenForRoot) {
  const auto path = dir.Write("USER.FIL", "keep");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kCreate, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Delete(At("user.fil")), err::kAccessDenied);
  dir.Write("new.fil", "x");
  EXPECT_EQ(fs.Replace(At("new.fil"), At("user.fil")), err::kAccessDenied);
  EXPECT_EQ(dir.Read("USER.FIL"), "keep");
  EXPECT_EQ(ReadAll(fs, At("user.fil")), "keep");  // reading is allowed
  // One write bit for anybody makes it writable.
  std::filesystem::permissions(path, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &file), 0);
}

TEST_F(CommonPosixFileSystem, DirectoriesCannotBeOpenedOrDeletedAsFiles) {
  std::filesystem::create_directory(dir / "Sub");
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(At("sub"), OpenMode::kRead, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("sub"), OpenMode::kCreate, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Delete(At("SUB")), err::kAccessDenied);
  EXPECT_TRUE(dir.Exists("Sub"));
}

TEST_F(CommonPosixFileSystem, RenameOntoAnExistingNameInAnyCaseFails) {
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

// The directory is listed once and then follows the run's own changes: names
// made, renamed and removed through the file system resolve as on disk.
TEST_F(CommonPosixFileSystem, NamesMadeAndRemovedAfterTheListingResolve) {
  dir.Write("A.FWD", "a");
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.fwd"), 0, &listing), 0);
  ASSERT_EQ(WriteAll(fs, At("A.NEW"), "new"), 0);
  ASSERT_EQ(fs.Rename(At("a.fwd"), At("A.OLD")), 0);
  EXPECT_EQ(ReadAll(fs, At("a.new")), "new");
  ASSERT_EQ(fs.Rename(At("a.new"), At("A.fwd")), 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.OLD", "A.fwd"}));
  // A name removed is not taken for a spelling of a new one.
  ASSERT_EQ(fs.Delete(At("a.old")), 0);
  ASSERT_EQ(WriteAll(fs, At("a.old"), "x"), 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.fwd", "a.old"}));
  // One that another program made meanwhile is found where it must exist.
  dir.Write("B.DAT", "b");
  EXPECT_EQ(ReadAll(fs, At("b.dat")), "b");
}

// Names that the listing showed free are made without a look first; one that
// another program made since is still never written through nor renamed over.
TEST_F(CommonPosixFileSystem, NamesMadeByAnotherProgramAfterTheListingAreKept) {
  TempDir outside;
  outside.Write("target", "precious");
  dir.Write("A.FWD", "a");
  dir.Write("B.NEW", "b");
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.fwd"), 0, &listing), 0);
  std::filesystem::create_symlink(outside / "target", dir / "A.NEW");
  dir.Write("A.OLD", "other");
  dir.Write("B.fwd", "other b");
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.Open(At("A.NEW"), OpenMode::kCreatePrivate, &file), 0);
  ASSERT_EQ(file->WriteAt(0, "new", 3), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(outside.Read("target"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "A.NEW"));
  EXPECT_EQ(dir.Read("A.NEW"), "new");
  FileInfo info;
  ASSERT_EQ(fs.Info(At("A.FWD"), &info), 0);
  EXPECT_EQ(fs.Rename(At("A.FWD"), At("A.OLD"), &info), err::kAccessDenied);
  EXPECT_EQ(fs.Rename(At("B.NEW"), At("B.fwd")), err::kAccessDenied);
  EXPECT_EQ(dir.Read("A.FWD"), "a");
  EXPECT_EQ(dir.Read("A.OLD"), "other");
  EXPECT_EQ(dir.Read("B.NEW"), "b");
  EXPECT_EQ(dir.Read("B.fwd"), "other b");
  // Names still free take the rename at once, and resolve after it.
  ASSERT_EQ(fs.Rename(At("A.NEW"), At("C.fwd")), 0);
  EXPECT_EQ(ReadAll(fs, At("c.FWD")), "new");
}

// The names held from the run's listing answer a later mask of the same
// directory, with the run's own changes, each entry's kind looked up anew.
TEST_F(CommonPosixFileSystem, HeldNamesFollowTheRunsOwnChanges) {
  dir.Write("A.FWD", "a");
  dir.Write("B.OLD", "b");
  std::filesystem::create_directory(dir / "D.OLD");
  std::filesystem::create_symlink("B.OLD", dir / "L.old");
  const auto names = [](const DirListing& listing) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < listing.size(); ++i)
      all.push_back(std::string(listing.name(i)) + (listing.is_directory(i) ? "/" : "") +
                    (listing.is_link(i) ? "@" : ""));
    return all;
  };
  DirListing listing;
  ASSERT_EQ(fs.FindHeldNames(At("*.old"), kAttrDirectory, &listing), 0);  // none held yet: listed
  EXPECT_EQ(names(listing), (std::vector<std::string>{"B.OLD", "D.OLD/", "L.old@"}));
  ASSERT_EQ(fs.Rename(At("A.FWD"), At("A.OLD")), 0);
  ASSERT_EQ(fs.Delete(At("b.old")), 0);  // the link now leads nowhere
  ASSERT_EQ(fs.FindHeldNames(At("*.old"), kAttrDirectory, &listing), 0);
  EXPECT_EQ(names(listing), (std::vector<std::string>{"A.OLD", "D.OLD/"}));
  ASSERT_EQ(fs.FindHeldNames(At("*.old"), 0, &listing), 0);
  EXPECT_EQ(names(listing), (std::vector<std::string>{"A.OLD"}));
}

// Thousands of names made, renamed and removed after the listing (far more
// than the directory ever holds at once) leave the held names as the
// directory is: each spelling, and the first in byte order for another one;
// in a directory of a few names and in one of many alike.
TEST(CommonPosixHeldNames, StayTrueThroughManyChanges) {
  for (const int others : {0, 1500}) {
    SCOPED_TRACE(others);
    TempDir dir;
    PosixFileSystem fs;
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    dir.Write("keep.dat", "lower");
    dir.Write("Keep.DAT", "mixed");
    for (int i = 0; i < others; ++i) dir.Write("other" + std::to_string(i) + ".DAT", "");
    DirListing listing;
    ASSERT_EQ(fs.FindHeldNames(at("*.*"), 0, &listing), 0);
    for (int i = 0; i < 600; ++i) {
      const std::string stem = "Q" + std::to_string(1000 + i);
      std::unique_ptr<File> file;
      ASSERT_EQ(fs.Open(at(stem + ".NEW"), OpenMode::kCreatePrivate, &file), 0) << stem;
      ASSERT_EQ(file->Close(), 0);
      ASSERT_EQ(fs.Rename(at(stem + ".NEW"), at(stem + ".OLD")), 0) << stem;
      if (i % 2 == 0) {
        ASSERT_EQ(fs.Delete(at("q" + stem.substr(1) + ".old")), 0) << stem;
      }
      if (i % 3 == 0 && i < others) {  // names of the listing itself go, and some come back
        ASSERT_EQ(fs.Delete(at("OTHER" + std::to_string(i) + ".dat")), 0) << i;
        if (i % 2 == 0) {
          ASSERT_EQ(fs.Open(at("other" + std::to_string(i) + ".DAT"), OpenMode::kCreatePrivate, &file), 0) << i;
          ASSERT_EQ(file->Close(), 0);
        }
      }
    }
    ASSERT_EQ(fs.FindHeldNames(at("*.*"), 0, &listing), 0);
    std::vector<std::string> held;
    for (std::size_t i = 0; i < listing.size(); ++i) held.emplace_back(listing.name(i));
    EXPECT_EQ(held, dir.Names());
    EXPECT_EQ(held.size(), 302u + others - (others ? 100 : 0));
    EXPECT_EQ(ReadAll(fs, at("KEEP.dat")), "mixed");
    bool taken = true;
    ASSERT_EQ(fs.Taken(at("q1000.NEW"), &taken), 0);
    EXPECT_FALSE(taken);
    ASSERT_EQ(fs.Taken(at("q1001.new"), &taken), 0);
    EXPECT_FALSE(taken);
    ASSERT_EQ(fs.Taken(at("q1001.old"), &taken), 0);
    EXPECT_TRUE(taken);
    for (int i = 0; i < std::min(others, 600); i += 3) {
      ASSERT_EQ(fs.Taken(at("Other" + std::to_string(i) + ".Dat"), &taken), 0);
      EXPECT_EQ(taken, i % 2 == 0) << i;
    }
    EXPECT_EQ(fs.Rename(at("Q1003.OLD"), at("q1001.OLD")), err::kAccessDenied);
    // A name longer than any the directory can hold is none of them.
    std::unique_ptr<File> file;
    EXPECT_EQ(fs.Open(at(std::string(300, 'q')), OpenMode::kCreatePrivate, &file), err::kPathNotFound);
  }
}

// A name the listing showed as a regular file is opened without a look
// first; what stands there now decides all the same.
TEST_F(CommonPosixFileSystem, AListedFileReplacedSinceOpensAsWhatItIsNow) {
  TempDir outside;
  outside.Write("target", "behind the link");
  for (const char* name : {"LINK.FWD", "PIPE.FWD", "RO.FWD", "GONE.FWD", "DIR.FWD", "SAME.FWD"}) dir.Write(name, "listed");
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.fwd"), 0, &listing), 0);
  ASSERT_EQ(listing.size(), 6u);
  std::filesystem::remove(dir / "LINK.FWD");
  std::filesystem::create_symlink(outside / "target", dir / "LINK.FWD");
  std::filesystem::remove(dir / "PIPE.FWD");
  ASSERT_EQ(::mkfifo(At("PIPE.FWD").c_str(), 0600), 0);
  ::chmod(At("RO.FWD").c_str(), 0444);
  std::filesystem::remove(dir / "GONE.FWD");
  std::filesystem::remove(dir / "DIR.FWD");
  std::filesystem::create_directory(dir / "DIR.FWD");
  std::unique_ptr<File> file;
  EXPECT_EQ(ReadAll(fs, At("LINK.FWD")), "behind the link");
  EXPECT_EQ(ReadAll(fs, At("SAME.FWD")), "listed");
  EXPECT_EQ(fs.Open(At("PIPE.FWD"), OpenMode::kReadWrite, &file), err::kAccessDenied);
  EXPECT_EQ(fs.Open(At("RO.FWD"), OpenMode::kReadWrite, &file), err::kAccessDenied);
  EXPECT_EQ(ReadAll(fs, At("RO.FWD")), "listed");
  EXPECT_EQ(fs.Open(At("GONE.FWD"), OpenMode::kReadWrite, &file), err::kFileNotFound);
  EXPECT_EQ(fs.Open(At("DIR.FWD"), OpenMode::kReadWrite, &file), err::kAccessDenied);
  ASSERT_EQ(fs.Open(At("SAME.FWD"), OpenMode::kReadWrite, &file), 0);
  std::uint64_t size = 0;
  ASSERT_EQ(file->Size(&size), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(file->Close(), 0);
}

TEST_F(CommonPosixFileSystem, ReplaceKeepsTheOldSpelling) {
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
}

TEST_F(CommonPosixFileSystem, FindSortsSkipsHiddenNamesAndShowsDirectoriesAsSize0) {
  for (const char* name : {"zeta.txt", "Alpha.FWD", "beta", "b.fwd", ".hidden", ".hidden.fwd"}) dir.Write(name, "12345");
  dir.Write("empty.fwd", "");
  std::filesystem::create_directory(dir / "Dir.FWD");
  std::filesystem::create_directory(dir / ".git");
  std::filesystem::create_symlink("zeta.txt", dir / "link.txt");
  std::filesystem::create_symlink("nowhere", dir / "dangling.txt");

  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.*"), kAttrAll, &listing), 0);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    names.emplace_back(listing.name(i));
    const bool is_dir = listing.name(i) == "Dir.FWD";
    EXPECT_EQ(listing.is_directory(i), is_dir) << names.back();
    EXPECT_EQ(listing.file_size(i), is_dir || listing.name(i) == "empty.fwd" ? 0u : 5u) << names.back();
  }
  // Byte order; the symbolic link followed; the dangling one cannot be examined.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha.FWD", "Dir.FWD", "b.fwd", "beta", "empty.fwd", "link.txt",
                                             "zeta.txt"}));

  ASSERT_EQ(fs.Find(At("*.fwd"), 0, &listing), 0);
  names.clear();
  for (std::size_t i = 0; i < listing.size(); ++i) names.emplace_back(listing.name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha.FWD", "b.fwd", "empty.fwd"}));

  EXPECT_EQ(fs.Find(At("missing/*.*"), kAttrAll, &listing), err::kFileNotFound);
  EXPECT_TRUE(listing.empty());
  EXPECT_EQ(fs.Find(At("zeta.txt/*.*"), kAttrAll, &listing), err::kPathNotFound);
}

// The names alone: the same entries and kinds as Find's, each link marked,
// whatever the listing's entries tell of their types.
TEST_F(CommonPosixFileSystem, FindNamesGivesFindsEntriesAndMarksLinks) {
  dir.Write("file.fwd", "12345");
  std::filesystem::create_directory(dir / "Dir.FWD");
  std::filesystem::create_symlink("file.fwd", dir / "link.fwd");
  std::filesystem::create_symlink("Dir.FWD", dir / "linkdir.fwd");
  std::filesystem::create_symlink("nowhere", dir / "dangling.fwd");
  ASSERT_EQ(::mkfifo(At("pipe.fwd").c_str(), 0600), 0);
  for (const std::uint8_t attributes : {std::uint8_t{0}, std::uint8_t{kAttrDirectory}}) {
    SCOPED_TRACE(int{attributes});
    DirListing found, named;
    ASSERT_EQ(fs.Find(At("*.fwd"), attributes, &found), 0);
    ASSERT_EQ(fs.FindNames(At("*.fwd"), attributes, &named), 0);
    ASSERT_EQ(named.size(), found.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
      EXPECT_EQ(named.name(i), found.name(i));
      EXPECT_EQ(named.is_directory(i), found.is_directory(i)) << named.name(i);
      EXPECT_EQ(named.is_link(i), named.name(i).substr(0, 4) == "link") << named.name(i);
    }
  }
  DirListing named;
  ASSERT_EQ(fs.FindNames(At("*.fwd"), kAttrDirectory, &named), 0);
  EXPECT_EQ(named.size(), 4u);
  EXPECT_EQ(fs.FindNames(At("missing/*.*"), kAttrAll, &named), err::kFileNotFound);
  EXPECT_TRUE(named.empty());
}

// A search entry by entry gives exactly Find's listing, whether the directory
// fits one run, spills runs to the scratch file and merges them over several
// rounds, or finds no scratch space and stays in memory.
TEST_F(CommonPosixFileSystem, SearchGivesFindsListingInAnySizeOfMemory) {
  std::mt19937 random(7);
  const std::string alphabet = "abcXYZ019._-~\x80\xC3\xA9";
  for (int i = 0; i < 300; ++i) {
    std::string name(1 + random() % 14, 'a');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    if (name[0] == '.') name[0] = 'q';
    if (i % 23 == 0) {
      std::filesystem::create_directories(dir / name);
    } else {
      dir.Write(name, std::string(random() % 3 == 0 ? 0 : random() % 5000, 'x'));
    }
  }
  DirListing listing;
  ASSERT_EQ(fs.Find(At("*.*"), kAttrAll, &listing), 0);
  const std::vector<Listed> expected = AllOf(listing);
  ASSERT_GT(expected.size(), 250u);
  struct Case {
    std::size_t run_entries, fan_in;
    std::string scratch_dir;
    bool spills;
  };
  const Case cases[] = {
      {1024, 8, "", false},             // one run, in memory
      {7, 3, "", true},                 // 43 runs, merged three at a time over four rounds
      {1, 2, "", true},                 // a run for every entry
      {50, 8, "", true},                // one round of merging
      {5, 2, At("no/such/dir"), false}, // no scratch space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("runs of " + std::to_string(c.run_entries) + ", merged " + std::to_string(c.fan_in));
    PosixFileSystem limited(SearchLimits{c.run_entries, c.fan_in, c.scratch_dir.empty() ? dir.path().string() : c.scratch_dir});
    std::unique_ptr<DirSearch> search;
    ASSERT_EQ(limited.Search(At("*.*"), kAttrAll, &search), 0);
    // A search made in memory is a listing delivered entry by entry.
    EXPECT_EQ(dynamic_cast<ListingSearch*>(search.get()) == nullptr, c.spills);
    EXPECT_EQ(AllOf(*search), expected);
    // Masks and attributes as Find has them.
    ASSERT_EQ(limited.Find(At("*.b*"), 0, &listing), 0);
    ASSERT_EQ(limited.Search(At("*.b*"), 0, &search), 0);
    EXPECT_EQ(AllOf(*search), AllOf(listing));
  }
  // The scratch file leaves nothing behind.
  DirListing after;
  ASSERT_EQ(fs.Find(At("*.*"), kAttrAll, &after), 0);
  EXPECT_EQ(AllOf(after), expected);
  std::unique_ptr<DirSearch> search;
  EXPECT_EQ(fs.Search(At("missing/*.*"), kAttrAll, &search), err::kFileNotFound);
}

TEST_F(CommonPosixFileSystem, TextFilesThroughThePlatform) {
  TextWriter writer;
  ASSERT_EQ(writer.Create(fs, At("out.txt")), 0);
  ASSERT_EQ(writer.WriteLine("line"), 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(dir.Read("out.txt"), "line\r\n");
}

TEST(CommonPosixErrors, ErrnoMapsToDosNumbers) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT), 2);
  EXPECT_EQ(DosErrorFromErrno(ENOTDIR), 3);
  EXPECT_EQ(DosErrorFromErrno(ENAMETOOLONG), 3);
  EXPECT_EQ(DosErrorFromErrno(EMFILE), 4);
  for (int e : {EACCES, EPERM, EROFS, EISDIR, EEXIST}) EXPECT_EQ(DosErrorFromErrno(e), 5) << e;
  for (int e : {ENOSPC, EDQUOT}) EXPECT_EQ(DosErrorFromErrno(e), 101) << e;
  EXPECT_EQ(DosErrorFromErrno(EIO, true), 101);
  EXPECT_EQ(DosErrorFromErrno(EIO, false), 100);
}

// A scratch file is made anew whatever stands at its name: a link to a file
// elsewhere, or a second name of a data file, loses only that name.
TEST_F(CommonPosixFileSystem, AFreshScratchFileNeverWritesThroughWhatStoodAtItsName) {
  TempDir outside;
  outside.Write("target", "precious");
  dir.Write("bbs.msg", "headers");
  std::filesystem::create_symlink(outside / "target", dir / "msg.bak");
  std::filesystem::create_hard_link(dir / "bbs.msg", dir / "MSG.BAK2");
  for (const char* name : {"msg.bak", "msg.bak2"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<File> file;
    ASSERT_EQ(fs.Open(At(name), OpenMode::kCreateFresh, &file), 0);
    ASSERT_EQ(file->WriteAt(0, "new", 3), 0);
    ASSERT_EQ(file->Close(), 0);
  }
  EXPECT_EQ(outside.Read("target"), "precious");
  EXPECT_EQ(dir.Read("bbs.msg"), "headers");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "msg.bak"));
  EXPECT_EQ(dir.Read("msg.bak"), "new");
  EXPECT_EQ(dir.Read("MSG.BAK2"), "new");
  // A read-only scratch name is not removed.
  dir.Write("user.bak", "kept");
  ::chmod(At("user.bak").c_str(), 0444);
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(At("user.bak"), OpenMode::kCreateFresh, &file), err::kAccessDenied);
  EXPECT_EQ(dir.Read("user.bak"), "kept");
}

TEST_F(CommonPosixFileSystem, ARegularReadTakesOnlyARegularFileItself) {
  dir.Write("real", "request");
  std::filesystem::create_symlink(dir / "real", dir / "link");
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "sub");
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(At("real"), OpenMode::kReadRegular, &file), 0);
  for (const char* name : {"link", "fifo", "sub"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs.Open(At(name), OpenMode::kReadRegular, &file), err::kAccessDenied);
  }
  EXPECT_EQ(fs.Open(At("none"), OpenMode::kReadRegular, &file), err::kFileNotFound);
}

TEST_F(CommonPosixFileSystem, LocksExcludeASecondHolderEvenInOneProcess) {
  std::unique_ptr<DirectoryLock> first, second;
  ASSERT_EQ(fs.LockDirectory(dir.path().string(), &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fs.LockDirectory(dir.path().string(), &second), err::kLockViolation);
  first.reset();
  EXPECT_EQ(fs.LockDirectory(dir.path().string(), &second), 0);

  dir.Write("user.fil", "users");
  std::unique_ptr<File> a, b;
  ASSERT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &a), 0);
  ASSERT_EQ(fs.Open(At("user.fil"), OpenMode::kReadWrite, &b), 0);
  ASSERT_EQ(a->LockExclusive(), 0);
  EXPECT_EQ(b->LockExclusive(), err::kLockViolation);
  ASSERT_EQ(a->Close(), 0);
  EXPECT_EQ(b->LockExclusive(), 0);
}

// Linux keeps flock() and fcntl() locks apart: a host may take either kind,
// and a run's lock must meet both, and be met by both.
TEST_F(CommonPosixFileSystem, AFileLockMeetsFlockAndFcntlLocksAlike) {
  dir.Write("bbs.msg", "headers");
  const auto flock_held = [&](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; };
  const auto fcntl_held = [&](int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  };
  for (const bool by_flock : {true, false}) {
    SCOPED_TRACE(by_flock ? "flock" : "fcntl");
    const int host = ::open(At("bbs.msg").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(host, 0);
    ASSERT_TRUE(by_flock ? flock_held(host) : fcntl_held(host));
    std::unique_ptr<File> run;
    ASSERT_EQ(fs.Open(At("bbs.msg"), OpenMode::kReadWrite, &run), 0);
    EXPECT_EQ(run->LockExclusive(), err::kLockViolation);
    ::close(host);
    ASSERT_EQ(run->LockExclusive(), 0);
    // Held by the run, the file refuses a host of either kind.
    const int later = ::open(At("bbs.msg").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(later, 0);
    EXPECT_FALSE(by_flock ? flock_held(later) : fcntl_held(later));
    ::close(later);
  }
}

// A replacement or rename that is told what the file was refuses, changing
// nothing, once another program has written to it or replaced it.
TEST_F(CommonPosixFileSystem, AReplacementOfAFileChangedMeanwhileChangesNothing) {
  dir.Write("user.fil", "old");
  dir.Write("user.bak", "new");
  FileInfo seen;
  ASSERT_EQ(fs.Info(At("user.fil"), &seen), 0);
  {
    const int fd = ::open(At("user.fil").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "+", 1), 1);
    ::close(fd);
  }
  EXPECT_EQ(fs.Replace(At("user.bak"), At("user.fil"), &seen), err::kSharingViolation);
  EXPECT_EQ(fs.Rename(At("user.fil"), At("user.old"), &seen), err::kSharingViolation);
  EXPECT_EQ(dir.Read("user.fil"), "old+");
  EXPECT_EQ(dir.Read("user.bak"), "new");
  ASSERT_EQ(fs.Info(At("user.fil"), &seen), 0);
  EXPECT_EQ(fs.Replace(At("user.bak"), At("user.fil"), &seen), 0);
  EXPECT_EQ(dir.Read("user.fil"), "new");
}

TEST_F(CommonPosixFileSystem, PermissionsAreTakenFromTheOldFile) {
  dir.Write("user.fil", "old");
  ::chmod(At("user.fil").c_str(), 0640);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(At("user.fil").c_str(), 4321, 8765), 0);
  }
  FileInfo old;
  ASSERT_EQ(fs.Info(At("user.fil"), &old), 0);
  // Under the usual umask, a scratch copy of the users would be world-readable
  // from its first byte; it stays the owner's own until it takes the old mode.
  const mode_t umask_before = ::umask(022);
  std::unique_ptr<File> scratch, reply;
  ASSERT_EQ(fs.Open(At("user.bak"), OpenMode::kCreatePrivate, &scratch), 0);
  ASSERT_EQ(fs.Open(At("DIRQRY.OUT"), OpenMode::kCreateFresh, &reply), 0);
  ::umask(umask_before);
  FileInfo now;
  ASSERT_EQ(scratch->Info(&now), 0);
  EXPECT_EQ(now.mode, 0600u);
  ASSERT_EQ(reply->Info(&now), 0);
  EXPECT_EQ(now.mode, 0644u);
  ASSERT_EQ(scratch->AdoptPermissions(old), 0);
  ASSERT_EQ(scratch->Info(&now), 0);
  EXPECT_EQ(now.mode, 0640u);
  EXPECT_EQ(now.owner, old.owner);
  EXPECT_EQ(now.group, old.group);
}

// One scratch file given the owner and attributes of one old file after
// another, as a trial of each is: it holds each one's attributes in turn,
// whatever it was found to hold before.
TEST_F(CommonPosixFileSystem, AScratchFileTakesEachOldFilesAttributesInTurn) {
  for (const char* name : {"a.fwd", "b.fwd", "c.fwd", "d.fwd"}) dir.Write(name, "x");
  if (::setxattr(At("b.fwd").c_str(), "user.origin", "sysop", 5, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const auto attributes = [](const std::string& path) {
    std::vector<char> list(1024);
    const ssize_t n = ::listxattr(path.c_str(), list.data(), list.size());
    return n <= 0 ? std::string() : std::string(list.data(), static_cast<std::size_t>(n));
  };
  std::unique_ptr<File> scratch;
  ASSERT_EQ(fs.Open(At("a.new"), OpenMode::kCreatePrivate, &scratch), 0);
  for (const char* name : {"a.fwd", "b.fwd", "c.fwd", "b.fwd", "d.fwd"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<File> old;
    ASSERT_EQ(fs.Open(At(name), OpenMode::kReadWrite, &old), 0);
    FileInfo info;
    ASSERT_EQ(old->Info(&info), 0);
    ASSERT_EQ(scratch->TakeOwner(info), 0);
    ASSERT_EQ(scratch->AdoptAttributes(*old), 0);
    EXPECT_EQ(attributes(At("a.new")), attributes(At(name)));
  }
}

}  // namespace
}  // namespace bbs
