// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/record_in_place.h"

namespace bbs {
namespace {

constexpr std::size_t kSize = 30;

// Record i: 30 bytes that tell i apart at every offset.
std::vector<std::uint8_t> Record(int i) {
  std::vector<std::uint8_t> r(kSize);
  for (std::size_t k = 0; k < kSize; ++k) r[k] = static_cast<std::uint8_t>(i * 31 + static_cast<int>(k));
  return r;
}

std::string Records(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    const auto r = Record(i);
    out.append(r.begin(), r.end());
  }
  return out;
}

// A held file of the size its owner saw: what another program appended since
// is never read, however much the buffer holds; without a size it is, as far
// as one refill of the buffer reaches.
TEST(CommonRecordFile, AHeldFileOfAGivenSizeIsReadNoFurther) {
  MemFileSystem fs;
  fs.AddFile("queue.dat", Records(0, 3));
  std::unique_ptr<File> held;
  ASSERT_EQ(fs.Open("queue.dat", OpenMode::kReadWrite, &held), 0);
  for (const bool sized : {true, false}) {
    SCOPED_TRACE(sized);
    RecordFile file(kSize);
    ASSERT_EQ(sized ? file.OpenHeld(*held, 2 * kSize) : file.OpenHeld(*held), 0);
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(file.ReadRunInPlace(&run, 10, &count), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run), count * kSize), Records(0, sized ? 2 : 3));
    bool end = false;
    ASSERT_EQ(file.AtEnd(&end), 0);
    EXPECT_TRUE(end);
    ASSERT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(held->Close(), 0);
}

// A refill reads what the file holds then: records another program appended
// after the opening are read with the rest, as far as one refill reaches.
TEST(CommonRecordFile, ARefillReadsWhatWasAppendedSinceTheOpening) {
  MemFileSystem fs;
  fs.AddFile("grown.dat", Records(0, 200));  // more than a page
  RecordFile file(kSize);
  ASSERT_EQ(file.Open(fs, "grown.dat"), 0);
  fs.ModifyFile("grown.dat", Records(0, 205));
  const std::uint8_t* run = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(file.ReadRunInPlace(&run, 1000, &count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run), count * kSize), Records(0, 205));

  // The in-place pass, which reads into the new file's buffer, the same.
  fs.AddFile("grown.dat", Records(0, 200));
  RecordFile in(kSize), out(kSize);
  ASSERT_EQ(in.Open(fs, "grown.dat"), 0);
  ASSERT_EQ(out.Create(fs, "out.dat"), 0);
  fs.ModifyFile("grown.dat", Records(0, 205));
  ConvertInPlace(in, out, {1, 2, 3}, [](std::uint8_t*) {});
  ASSERT_EQ(out.Close(), 0);
  EXPECT_EQ(fs.Contents("out.dat"), Records(0, 205));
}

// A buffer writes its records out in pieces of its whole size: 700 single
// writes through a buffer of 300 go out in three writes, and the pass writes
// its runs the same way.
TEST(CommonRecordFile, ABufferWritesInPiecesOfItsWholeSize) {
  constexpr std::size_t kBufferRecords = 300;
  for (const bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "ConvertRecords" : "Write");
    MemFileSystem fs;
    fs.AddFile("in.dat", Records(0, 700));
    int writes = 0;
    fs.SetFaultHook([&](const FsOp& op) {
      if (op.kind == FsOpKind::kWrite) ++writes;
      return 0;
    });
    RecordFile in(kSize), out(kSize, kBufferRecords * kSize);
    ASSERT_EQ(in.Open(fs, "in.dat"), 0);
    ASSERT_EQ(out.Create(fs, "out.dat"), 0);
    if (pass) {
      ConvertRecords(in, out, {1, 2, 3}, [](const std::uint8_t* old, std::uint8_t* image) {
        std::copy(old, old + kSize, image);
      });
    } else {
      for (int i = 0; i < 700; ++i) ASSERT_EQ(out.Write(Record(i).data()), 0);
    }
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(fs.Contents("out.dat"), Records(0, 700));
  }
}

TEST(CommonRecordFile, EndTestWithAPartialTailAndError100) {
  MemFileSystem fs;
  fs.AddFile("recs.dat", Records(0, 2) + std::string(10, 'T'));
  RecordFile file(kSize);
  ASSERT_EQ(file.Open(fs, "RECS.DAT"), 0);
  std::uint64_t count = 0;
  EXPECT_EQ(file.Count(&count), 0);
  EXPECT_EQ(count, 2u);
  std::vector<std::uint8_t> r(kSize);
  bool end = true;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(file.AtEnd(&end), 0);
    EXPECT_FALSE(end);
    ASSERT_EQ(file.Read(r.data()), 0);
    EXPECT_EQ(r, Record(i));
  }
  // Ten bytes remain: the end test does not hold yet, and the read fails.
  ASSERT_EQ(file.AtEnd(&end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(file.Read(r.data()), err::kDiskRead);
  EXPECT_EQ(file.Close(), 0);

  fs.AddFile("whole.dat", Records(0, 1));
  ASSERT_EQ(file.Open(fs, "whole.dat"), 0);
  ASSERT_EQ(file.Read(r.data()), 0);
  ASSERT_EQ(file.AtEnd(&end), 0);
  EXPECT_TRUE(end);
  EXPECT_EQ(file.Read(r.data()), err::kDiskRead);
}

TEST(CommonRecordFile, OpenRefusesReadOnlyAndMissingFiles) {
  MemFileSystem fs;
  fs.AddFile("ro.dat", Records(0, 1));
  fs.SetReadOnly("ro.dat", true);
  RecordFile file(kSize);
  EXPECT_EQ(file.Open(fs, "ro.dat"), err::kAccessDenied);
  EXPECT_EQ(file.Open(fs, "none.dat"), err::kFileNotFound);
  std::vector<std::uint8_t> r(kSize);
  EXPECT_EQ(file.Read(r.data()), err::kFileNotOpen);
}

// Buffers that hold three records and a part of a fourth.
TEST(CommonRecordFile, WritingAndReadingAcrossTheBufferBoundary) {
  MemFileSystem fs;
  {
    RecordFile file(kSize, 100);
    ASSERT_EQ(file.Create(fs, "out.dat"), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(file.Write(Record(i).data()), 0);
    std::uint64_t count = 0;
    EXPECT_EQ(file.Count(&count), 0);
    EXPECT_EQ(count, 10u);
    ASSERT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(fs.Contents("out.dat"), Records(0, 10));

  RecordFile file(kSize, 100);
  ASSERT_EQ(file.Open(fs, "out.dat"), 0);
  std::vector<std::uint8_t> r(kSize);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(file.Read(r.data()), 0);
    EXPECT_EQ(r, Record(i)) << i;
  }
  bool end = false;
  ASSERT_EQ(file.AtEnd(&end), 0);
  EXPECT_TRUE(end);
}

// Without copies: records read where they lie in the buffer, across refills,
// and built in the buffer's room; a room not committed is never written.
TEST(CommonRecordFile, ReadingAndWritingInTheBuffer) {
  MemFileSystem fs;
  fs.AddFile("in.dat", Records(0, 10) + std::string(7, 'T'));
  RecordFile in(kSize, 100);
  RecordFile out(kSize, 100);
  ASSERT_EQ(in.Open(fs, "in.dat"), 0);
  ASSERT_EQ(out.Create(fs, "out.dat"), 0);
  for (int i = 0; i < 10; ++i) {
    const std::uint8_t* record = nullptr;
    ASSERT_EQ(in.ReadInPlace(&record), 0);
    ASSERT_EQ(std::vector<std::uint8_t>(record, record + kSize), Record(i)) << i;
    std::uint8_t* room = nullptr;
    std::size_t free = 0;
    ASSERT_EQ(out.PrepareWriteRun(&room, 1, &free), 0);
    ASSERT_EQ(free, 1u);
    const auto r = Record(i + 20);
    std::copy(r.begin(), r.end(), room);
    ASSERT_EQ(out.CommitWrites(1), 0);
  }
  const std::uint8_t* record = nullptr;
  EXPECT_EQ(in.ReadInPlace(&record), err::kDiskRead);  // the 7-byte tail
  std::uint8_t* room = nullptr;
  std::size_t free = 0;
  ASSERT_EQ(out.PrepareWriteRun(&room, 1, &free), 0);
  room[0] = 'X';
  ASSERT_EQ(out.Close(), 0);
  EXPECT_EQ(fs.Contents("out.dat"), Records(20, 30));

  // The commit that fills the buffer writes it out, and reports a failure, as Write does.
  RecordFile one(kSize, kSize);
  ASSERT_EQ(one.Create(fs, "one.dat"), 0);
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kWrite ? err::kDiskWrite : 0; });
  ASSERT_EQ(one.PrepareWriteRun(&room, 1, &free), 0);
  EXPECT_EQ(one.CommitWrites(1), err::kDiskWrite);
}

// The in-place pass gives what the copying one gives, run for run: every
// whole record patched once, then 100 at a partial tail with the whole ones
// written; the patch sees each record where it will be written from.
TEST(CommonRecordFile, ConvertInPlaceMatchesConvertRecords) {
  for (const std::size_t buffer : {kSize, std::size_t{100}, std::size_t{4096}}) {
    MemFileSystem fs;
    fs.AddFile("in.dat", Records(0, 10) + std::string(7, 'T'));
    const auto pass = [&](bool in_place) {
      RecordFile in(kSize, buffer), out(kSize, buffer);
      EXPECT_EQ(in.Open(fs, "in.dat"), 0);
      EXPECT_EQ(out.Create(fs, in_place ? "a.dat" : "b.dat"), 0);
      const ConvertSteps at{At(1, 1), At(1, 2), At(1, 3)};
      const auto mark = [](std::uint8_t* r) { r[3] ^= 0x5A; };
      bool failed = false;
      try {
        if (in_place) {
          ConvertInPlace(in, out, at, mark);
        } else {
          ConvertRecords(in, out, at, [&](const std::uint8_t* o, std::uint8_t* n) {
            std::copy(o, o + kSize, n);
            mark(n);
          });
        }
      } catch (const RuntimeFault& e) {
        EXPECT_EQ(e.code, err::kDiskRead);
        EXPECT_EQ(e.where, At(1, 2));
        failed = true;
      }
      EXPECT_TRUE(failed) << "the 7-byte tail";
    };
    pass(true);
    pass(false);
    std::string want = Records(0, 10);
    for (std::size_t i = 0; i < 10; ++i) want[i * kSize + 3] = static_cast<char>(want[i * kSize + 3] ^ 0x5A);
    EXPECT_EQ(fs.Contents("a.dat"), want) << buffer;
    EXPECT_EQ(fs.Contents("b.dat"), want) << buffer;
  }
}

// Runs of records in the buffer: each run at most as long as asked and never
// past a refill, together every record once in order, then 100 at the tail.
TEST(CommonRecordFile, RunsOfRecordsInTheBuffer) {
  MemFileSystem fs;
  fs.AddFile("in.dat", Records(0, 23) + std::string(7, 'T'));
  for (const std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{100}}) {
    SCOPED_TRACE("most=" + std::to_string(most));
    RecordFile in(kSize, 4 * kSize + 10);  // four whole records a buffer
    ASSERT_EQ(in.Open(fs, "in.dat"), 0);
    int next = 0;
    while (next < 23) {
      const std::uint8_t* run = nullptr;
      std::size_t count = 0;
      ASSERT_EQ(in.ReadRunInPlace(&run, most, &count), 0);
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, std::min<std::size_t>(most, 4));
      for (std::size_t k = 0; k < count; ++k, ++next)
        ASSERT_EQ(std::vector<std::uint8_t>(run + k * kSize, run + (k + 1) * kSize), Record(next)) << next;
    }
    EXPECT_EQ(next, 23);
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(in.ReadRunInPlace(&run, most, &count), err::kDiskRead);
  }
}

TEST(CommonRecordFile, SeekReadAndRewriteInPlace) {
  MemFileSystem fs;
  fs.AddFile("recs.dat", Records(0, 9));
  RecordFile file(kSize, 100);
  ASSERT_EQ(file.Open(fs, "recs.dat"), 0);
  std::vector<std::uint8_t> r(kSize);
  ASSERT_EQ(file.Seek(7), 0);
  ASSERT_EQ(file.Read(r.data()), 0);
  EXPECT_EQ(r, Record(7));
  ASSERT_EQ(file.Seek(1), 0);
  ASSERT_EQ(file.Read(r.data()), 0);  // fills the buffer with records 1 to 3
  EXPECT_EQ(r, Record(1));
  ASSERT_EQ(file.Write(Record(50).data()), 0);  // record 2, inside the read-ahead
  ASSERT_EQ(file.Read(r.data()), 0);
  EXPECT_EQ(r, Record(3));
  ASSERT_EQ(file.Seek(2), 0);
  ASSERT_EQ(file.Read(r.data()), 0);
  EXPECT_EQ(r, Record(50));  // not the stale read-ahead
  ASSERT_EQ(file.Seek(9), 0);
  ASSERT_EQ(file.Write(Record(9).data()), 0);  // appends
  ASSERT_EQ(file.Seek(20), 0);
  EXPECT_EQ(file.Read(r.data()), err::kDiskRead);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(fs.Contents("recs.dat"), Records(0, 2) + Records(50, 51) + Records(3, 10));
}

TEST(CommonRecordFile, AFailedWriteGives101) {
  // With a one-record buffer the write itself fails; with a larger one the sync or the close does.
  for (const std::size_t buffer : {kSize, std::size_t{1000}}) {
    for (const int injected : {err::kDiskRead, err::kDiskWrite}) {
      MemFileSystem fs;
      RecordFile file(kSize, buffer);
      ASSERT_EQ(file.Create(fs, "out.dat"), 0);
      fs.SetFaultHook([&](const FsOp& op) { return op.kind == FsOpKind::kWrite ? injected : 0; });
      const int written = file.Write(Record(0).data());
      if (buffer == kSize) {
        EXPECT_EQ(written, err::kDiskWrite);
      } else {
        EXPECT_EQ(written, 0);
        EXPECT_EQ(file.Sync(), err::kDiskWrite);
      }
      EXPECT_EQ(fs.Contents("out.dat"), "");
    }
  }
  MemFileSystem fs;
  RecordFile file(kSize);
  ASSERT_EQ(file.Create(fs, "out.dat"), 0);
  ASSERT_EQ(file.Write(Record(0).data()), 0);
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kWrite ? err::kDiskWrite : 0; });
  EXPECT_EQ(file.Close(), err::kDiskWrite);
}

TEST(CommonRecordFile, SyncMakesTheRecordsDurable) {
  MemFileSystem fs;
  RecordFile file(kSize);
  ASSERT_EQ(file.Create(fs, "out.dat"), 0);
  ASSERT_EQ(file.Write(Record(0).data()), 0);
  ASSERT_EQ(file.Write(Record(1).data()), 0);
  ASSERT_EQ(file.Sync(), 0);
  ASSERT_EQ(file.Write(Record(2).data()), 0);
  ASSERT_EQ(file.Close(), 0);
  // The directory entry of a created file is not durable until a Replace syncs its directory.
  ASSERT_EQ(fs.Replace("out.dat", "final.dat"), 0);
  fs.Crash();
  EXPECT_EQ(fs.Contents("final.dat"), Records(0, 2));
}

}  // namespace
}  // namespace bbs
