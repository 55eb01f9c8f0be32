// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"

namespace bbs {
namespace {

std::vector<std::string> ReadLines(MemFileSystem& fs, std::size_t count, std::size_t capacity = 255) {
  TextReader reader;
  EXPECT_EQ(reader.Open(fs, "t.txt"), 0);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "garbage";
    EXPECT_EQ(reader.ReadLine(capacity, &line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(reader.Close(), 0);
  return lines;
}

struct LineCase {
  std::string bytes;
  std::size_t capacity;
  std::vector<std::string> lines;
};

TEST(CommonTextReader, LineRules) {
  const LineCase cases[] = {
      {"A\r\nB\r\n", 255, {"A", "B", "", ""}},
      {"A\rB\r", 255, {"A", "B", ""}},
      {"A\nB\r\n", 255, {"A\nB", ""}},           // a lone LF is an ordinary character
      {"A\r\n\nB\r", 255, {"A", "\nB", ""}},     // only one LF after the CR is skipped
      {"A\r\rB", 255, {"A", "", "B", ""}},
      {"A\x1a" "B\r\nC\r\n", 255, {"A", "", ""}},  // Ctrl-Z ends the file
      {"A\r\x1a\nB", 255, {"A", "", ""}},
      {"ABCDEFGH\r\nXY\r\n", 3, {"ABC", "XY", ""}},  // the rest of a long line is skipped
      {"", 255, {"", "", ""}},
      {"no line end", 255, {"no line end", ""}},
      {std::string("NUL\0in\r\n", 8), 255, {std::string("NUL\0in", 6), ""}},
  };
  for (const auto& c : cases) {
    MemFileSystem fs;
    fs.AddFile("t.txt", c.bytes);
    EXPECT_EQ(ReadLines(fs, c.lines.size(), c.capacity), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST(CommonTextReader, LineEndsAndCtrlZAcrossTheBufferBoundary) {
  const std::size_t fill = TextReader::kBufferBytes - 1;
  MemFileSystem fs;
  // The CR is the buffer's last byte, its LF the next buffer's first.
  fs.AddFile("t.txt", std::string(fill, 'x') + "\r\nNEXT\r\n" + std::string(fill - 5, 'y') + "\x1aZZ");
  const auto lines = ReadLines(fs, 4, 1 << 20);
  EXPECT_EQ(lines[0], std::string(fill, 'x'));
  EXPECT_EQ(lines[1], "NEXT");
  EXPECT_EQ(lines[2], std::string(fill - 5, 'y'));
  EXPECT_EQ(lines[3], "");
}

// A long line keeps its first characters and the rest is skipped, up to the
// reader's bound: a line that runs on past it ends the file, and the reader
// reads no further, however much follows.
TEST(CommonTextReader, LongLinesUpToTheBound) {
  constexpr std::size_t kBound = TextReader::kMostLineBytes;
  struct Case {
    std::size_t length;
    std::vector<std::string> lines;  // three lines read with capacity 255
  };
  const Case cases[] = {
      {kBound - 1, {std::string(255, 'a'), "second", ""}},
      {kBound, {std::string(255, 'a'), "", ""}},
      {1 << 20, {std::string(255, 'a'), "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    MemFileSystem fs;
    fs.AddFile("t.txt", std::string(c.length, 'a') + "\r\nsecond\r\n");
    EXPECT_EQ(ReadLines(fs, 3, 255), c.lines);
    std::size_t reads = 0;
    for (const FsOp& op : fs.log()) reads += op.kind == FsOpKind::kRead;
    EXPECT_LE(reads, kBound / TextReader::kBufferBytes + 2);
  }
}

TEST(CommonTextReader, ErrorsAreReturned) {
  MemFileSystem fs;
  TextReader reader;
  EXPECT_EQ(reader.Open(fs, "missing.txt"), err::kFileNotFound);
  std::string line;
  EXPECT_EQ(reader.ReadLine(80, &line), err::kFileNotOpen);
  fs.AddFile("T.TXT", "line\r\n");
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kRead ? err::kDiskRead : 0; });
  ASSERT_EQ(reader.Open(fs, "t.txt"), 0);  // found in any case
  EXPECT_EQ(reader.ReadLine(80, &line), err::kDiskRead);
}

// ---- writing ----

TEST(CommonTextWriter, LinesEndWithCrLfAndAnExistingFileIsEmptied) {
  MemFileSystem fs;
  fs.AddFile("OUT.TXT", "old contents that are longer");
  TextWriter writer;
  ASSERT_EQ(writer.Create(fs, "out.txt"), 0);
  EXPECT_EQ(writer.WriteLine("one"), 0);
  EXPECT_EQ(writer.Write("two, "), 0);
  EXPECT_EQ(writer.WriteLine("still two"), 0);
  EXPECT_EQ(writer.WriteLine(""), 0);
  EXPECT_EQ(writer.Close(), 0);
  EXPECT_EQ(fs.List(), std::vector<std::string>{"OUT.TXT"});
  EXPECT_EQ(fs.Contents("OUT.TXT"), "one\r\ntwo, still two\r\n\r\n");
}

TEST(CommonTextWriter, AFailedWriteStaysPendingAndLaterOutputIsSkipped) {
  MemFileSystem fs;
  TextWriter writer;
  ASSERT_EQ(writer.Create(fs, "out.txt"), 0);
  // The second buffer's write fails.
  int writes = 0;
  fs.SetFaultHook([&](const FsOp& op) { return op.kind == FsOpKind::kWrite && ++writes == 2 ? err::kDiskWrite : 0; });
  const std::string block(TextWriter::kBufferBytes, 'b');
  EXPECT_EQ(writer.Write(block), 0);  // first buffer out
  // Untested writes: the failure happens in the middle of the second one.
  writer.Write(std::string(100, 'c'));
  writer.Write(block);
  EXPECT_EQ(writer.pending(), err::kDiskWrite);
  // Every later call reports it, also one that would succeed, and adds nothing.
  EXPECT_EQ(writer.WriteLine("later"), err::kDiskWrite);
  EXPECT_EQ(writer.Flush(), err::kDiskWrite);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(writer.Close(), err::kDiskWrite);
  EXPECT_EQ(fs.Contents("out.txt"), block);
}

TEST(CommonTextWriter, TheFailureOfTheLastBufferIsReportedByClose) {
  for (const int injected : {err::kDiskWrite, err::kDiskRead, err::kAccessDenied}) {
    MemFileSystem fs;
    TextWriter writer;
    ASSERT_EQ(writer.Create(fs, "out.txt"), 0);
    fs.SetFaultHook([&](const FsOp& op) { return op.kind == FsOpKind::kWrite ? injected : 0; });
    EXPECT_EQ(writer.WriteLine("short"), 0);  // only buffered so far
    // A read error code from a write is a write error.
    EXPECT_EQ(writer.Close(), injected == err::kDiskRead ? err::kDiskWrite : injected);
    EXPECT_EQ(fs.Contents("out.txt"), "");
  }
}

TEST(CommonTextWriter, CreateAndCloseFailures) {
  MemFileSystem fs;
  fs.AddFile("ro.txt", "keep");
  fs.SetReadOnly("ro.txt", true);
  TextWriter writer;
  EXPECT_EQ(writer.Create(fs, "RO.TXT"), err::kAccessDenied);
  EXPECT_EQ(fs.Contents("ro.txt"), "keep");
  EXPECT_EQ(writer.WriteLine("x"), err::kFileNotOpen);

  TextWriter other;
  ASSERT_EQ(other.Create(fs, "new.txt"), 0);
  other.WriteLine("x");
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kClose ? err::kDiskWrite : 0; });
  EXPECT_EQ(other.Close(), err::kDiskWrite);
}

}  // namespace
}  // namespace bbs
