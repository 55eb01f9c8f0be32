// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "dirinfo/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mem_file_system.h"

namespace bbs {
namespace {

// Checks the text of single cells first, then whole listings written from in-memory directories.
// The fixture creates the reply OUT before each test and hands its writer to the walk, so listings
// add up in one file. Reply closes the writer to bring buffered text into the file, and therefore
// belongs after the last listing of a test. The walk's counters carry over from one listing to the
// next unless a test resets them.
struct CellCase {
  std::string name;
  std::uint64_t size;
  std::string cell;  // without its two blanks
};

TEST(DirinfoCell, Table) {
  // For README.TXT with 1000 bytes the name gets 2 dots, the four digits shrink to "1K" and the
  // filler is 3 + (7 - 4) = 6, which makes 8 dots. Thousands are cut, not rounded, so 1999 is
  // still 1K. From eight digits on the filler stays at 3 and the cell grows.
  const CellCase cases[] = {
      {"SUBDIR", 0, "SUBDIR...........DIR"},
      {"A.TXT", 5, "A.TXT.............5B"},
      {"A.TXT", 10, "A.TXT............10B"},
      {"README", 999, "README..........999B"},
      {"README.TXT", 1000, "README.TXT........1K"},
      {"X.ZIP", 1023, "X.ZIP.............1K"},
      {"X.ZIP", 1999, "X.ZIP.............1K"},
      {"BIG.ZIP", 65535, "BIG.ZIP..........65K"},
      {"HUGE.ARC", 999999, "HUGE.ARC........999K"},
      {"ABCDEFGH.TXT", 1000000, "ABCDEFGH.TXT...1000K"},
      {"ABCDEFGH.TXT", 9999999, "ABCDEFGH.TXT...9999K"},
      {"FOO.BAR", 10000000, "FOO.BAR........10000K"},
      {"FOO.BAR", 99999999, "FOO.BAR........99999K"},
      {"FOO.BAR", 123456789, "FOO.BAR........123456K"},
      // Sizes beyond 32 bits are shown as they are, not wrapped.
      {"DVD.ISO", 5000000000ull, "DVD.ISO........5000000K"},
      {"DVD.ISO", 4294967296ull, "DVD.ISO........4294967K"},
      // A 12-character name gets no dot, a longer one is shown whole.
      {"ABCDEFGH.TX", 5, "ABCDEFGH.TX.......5B"},
      {"ABCDEFGH.TXT", 5, "ABCDEFGH.TXT......5B"},
      {"a-very-long-name.tar.gz", 12345, "a-very-long-name.tar.gz.....12K"},
      {"longname-without-dot", 0, "longname-without-dot.....DIR"},
      // Control characters are shown as "?".
      {"a\tb\x7f", 7, "a?b?..............7B"},
      {std::string("nul\0x", 5), 1, "nul?x.............1B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListingCell(c.name, c.size), c.cell + "  ") << c.name << " " << c.size;
  }
}

TEST(DirinfoCell, BelowTenMillionBytesEveryCellOfAShortNameIs22Characters) {
  // The sizes run 1, 17, 177 and so on to 1777777, one for each length from one to seven digits.
  // The first size - 1 is 0, which covers the DIR cell as well.
  for (std::uint64_t size = 1; size < 10000000; size = size * 10 + 7) {
    EXPECT_EQ(ListingCell("N.X", size).size(), 22u) << size;
    EXPECT_EQ(ListingCell("N.X", size - 1).size(), 22u) << size - 1;
  }
}

class DirinfoListDirectory : public ::testing::Test {
 protected:
  void AddSized(const std::string& path, std::size_t size) { fs.AddFile(path, std::string(size, 'x')); }
  std::string Reply() {
    reply.Close();
    return fs.Contents("OUT");
  }
  void SetUp() override { ASSERT_EQ(reply.Create(fs, "OUT"), 0); }

  MemFileSystem fs;
  TextWriter reply;
  // Holds a reference to reply, so it is declared after it and destroyed before it.
  DirectoryWalk walk{reply};
};

TEST_F(DirinfoListDirectory, ThreeCellsToALineAndOneFinalLineEnd) {
  AddSized("three/A", 1);
  AddSized("three/B", 2);
  AddSized("three/C", 3);
  walk.ListDirectory(fs, "three/");
  // The third cell has ended its line and set the count back to 0, so the final line end shows as
  // an empty line.
  EXPECT_EQ(walk.entries_on_line(), 0);
  AddSized("four/A", 1);
  AddSized("four/B", 2);
  AddSized("four/C", 3);
  AddSized("four/D", 4);
  walk.ListDirectory(fs, "four/");
  EXPECT_EQ(walk.entries_on_line(), 1);  // left as it is
  EXPECT_EQ(Reply(),
            "A.................1B  B.................2B  C.................3B  \r\n"
            "\r\n"
            "A.................1B  B.................2B  C.................3B  \r\n"
            "D.................4B  \r\n");
  EXPECT_EQ(walk.StoredSubdirs(), 0u);
}

TEST_F(DirinfoListDirectory, MissingOrEmptyDirectoryGivesOneEmptyLine) {
  fs.AddDirectory("empty");
  AddSized("file", 3);
  walk.ListDirectory(fs, "empty/");
  walk.ListDirectory(fs, "missing/");
  walk.ListDirectory(fs, "file/");
  EXPECT_EQ(Reply(), "\r\n\r\n\r\n");
  EXPECT_EQ(walk.StoredSubdirs(), 0u);
}

TEST_F(DirinfoListDirectory, Size0EntriesAreStoredInOrderWithoutDots) {
  fs.AddDirectory("area/zdir");
  fs.AddDirectory("area/Adir");
  AddSized("area/EMPTY.TXT", 0);
  AddSized("area/FILE.TXT", 10);
  AddSized("area/.hidden", 0);
  fs.AddDirectory("area/.git");
  walk.ListDirectory(fs, "area/");
  ASSERT_EQ(walk.StoredSubdirs(), 3u);
  // The size alone decides, so the empty file takes an entry between the two directories.
  EXPECT_EQ(walk.Subdir(1), "Adir");
  EXPECT_EQ(walk.Subdir(2), "EMPTY.TXT");
  EXPECT_EQ(walk.Subdir(3), "zdir");
  EXPECT_EQ(Reply(), "Adir.............DIR  EMPTY.TXT........DIR  FILE.TXT.........10B  \r\nzdir.............DIR  \r\n");
  // The search covers every entry of the directory, with every attribute.
  ASSERT_FALSE(fs.log().empty());
  // Entry 0 of the log is the creation of OUT in SetUp; the search comes next.
  EXPECT_EQ(fs.log()[1].kind, FsOpKind::kFind);
  EXPECT_EQ(fs.log()[1].path, "area/*.*");
}

TEST_F(DirinfoListDirectory, ANewAreaOverwritesTheTableFromItsStart) {
  for (const char* d : {"a/one", "a/two", "a/three", "b/four"}) fs.AddDirectory(d);
  walk.ListDirectory(fs, "a/");
  ASSERT_EQ(walk.StoredSubdirs(), 3u);
  // Only the index goes back to 1. "four" then replaces the first name, while the other two stay
  // in the table beyond the stored count.
  walk.StartArea();
  walk.ListDirectory(fs, "b/");
  ASSERT_EQ(walk.StoredSubdirs(), 1u);
  EXPECT_EQ(walk.Subdir(1), "four");
}

TEST_F(DirinfoListDirectory, TheTableGrowsBeyond500Names) {
  // Counting from 1000 gives all names four digits, so name order is number order and entry 700 is
  // d1699.
  for (int i = 0; i < 700; ++i) fs.AddDirectory("big/d" + std::to_string(1000 + i));
  walk.ListDirectory(fs, "big/");
  ASSERT_EQ(walk.StoredSubdirs(), 700u);
  EXPECT_EQ(walk.Subdir(700), "d1699");
}

}  // namespace
}  // namespace bbs
