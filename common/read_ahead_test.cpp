// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/read_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/errors.h"
#include "common/system_platform.h"
#include "common/test_support.h"

namespace bbs {
namespace {

constexpr std::size_t kOld = 30, kNew = 34;

// Record i of the old file: 30 bytes that tell i apart at every offset.
std::string Records(std::size_t count) {
  std::string out(count * kOld, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i / kOld) * 31 + i % kOld);
  return out;
}

// One pass of a file of `records` whole records and `tail` bytes more, on
// the real file system; what it wrote, and the failure it ended with (0).
struct Outcome {
  std::string written;
  int code = 0;
  Location where = 0;
};
template <typename Pass>
Outcome RunPass(std::size_t records, std::size_t tail, std::size_t new_size, Pass pass) {
  testing::TempDir dir;
  dir.Write("in.dat", Records(records) + std::string(tail, 'T'));
  const std::unique_ptr<FileSystem> system = NewSystemFileSystem();
  FileSystem& fs = *system;
  Outcome outcome;
  {
    RecordFile from(kOld), to(new_size);
    EXPECT_EQ(from.Open(fs, (dir / "in.dat").string()), 0);
    EXPECT_EQ(to.Create(fs, (dir / "out.dat").string()), 0);
    try {
      pass(from, to, ConvertSteps{At(1, 1), At(1, 2), At(1, 3)});
    } catch (const RuntimeFault& fault) {
      outcome.code = fault.code;
      outcome.where = fault.where;
    }
  }
  outcome.written = dir.Read("out.dat");
  return outcome;
}

const auto widen = [](const std::uint8_t* old, std::uint8_t* image) {
  std::copy(old, old + kOld, image);
  for (std::size_t i = kOld; i < kNew; ++i) image[i] = old[i - kOld] ^ 0xFF;
};
const auto mark = [](std::uint8_t* image) { image[7] ^= 0x5A; };

// Reading ahead gives the plain passes' bytes and failures: files of one run
// and of many, more than go round the ring twice, with and without a partial
// tail, which fails with 100 at the read once every whole record is written.
TEST(CommonReadAhead, PassesGiveWhatThePlainOnesGive) {
  const std::size_t run = ReadAhead::RunRecords(RecordFile(kOld));
  for (const std::size_t records : {std::size_t{0}, std::size_t{5}, run, (2 * ReadAhead::kSlots + 1) * run + 17}) {
    for (const std::size_t tail : {std::size_t{0}, std::size_t{11}}) {
      SCOPED_TRACE(std::to_string(records) + " records, tail " + std::to_string(tail));
      const Outcome plain = RunPass(records, tail, kNew, [](RecordFile& f, RecordFile& t, const ConvertSteps& at) {
        ConvertRecords(f, t, at, widen);
      });
      const Outcome ahead = RunPass(records, tail, kNew, [](RecordFile& f, RecordFile& t, const ConvertSteps& at) {
        ConvertRecordsAhead(f, t, at, widen);
      });
      EXPECT_EQ(ahead.written.size(), records * kNew);
      EXPECT_TRUE(ahead.written == plain.written);
      EXPECT_EQ(ahead.code, tail ? err::kDiskRead : 0);
      EXPECT_EQ(ahead.code, plain.code);
      EXPECT_EQ(ahead.where, plain.where);

      const Outcome in_place = RunPass(records, tail, kOld, [](RecordFile& f, RecordFile& t, const ConvertSteps& at) {
        ConvertInPlace(f, t, at, mark);
      });
      const Outcome in_place_ahead = RunPass(records, tail, kOld, [](RecordFile& f, RecordFile& t, const ConvertSteps& at) {
        ConvertInPlaceAhead(f, t, at, mark);
      });
      EXPECT_EQ(in_place_ahead.written.size(), records * kOld);
      EXPECT_TRUE(in_place_ahead.written == in_place.written);
      EXPECT_EQ(in_place_ahead.code, in_place.code);
      EXPECT_EQ(in_place_ahead.where, in_place.where);
    }
  }
}

// Reading ahead is for two CPUs or more and files of more runs than the ring holds.
TEST(CommonReadAhead, PaysOnlyWithTwoCpusAndALargeFile) {
  constexpr std::size_t kRun = 10;
  testing::TempDir dir;
  dir.Write("in.dat", Records(ReadAhead::kSlots * kRun + 1));
  const std::unique_ptr<FileSystem> system = NewSystemFileSystem();
  FileSystem& fs = *system;
  RecordFile file(kOld);
  ASSERT_EQ(file.Open(fs, (dir / "in.dat").string()), 0);
  EXPECT_TRUE(ReadAheadPays(2, file, kRun));
  EXPECT_FALSE(ReadAheadPays(1, file, kRun));
  EXPECT_FALSE(ReadAheadPays(2, file, kRun + 1));
}

}  // namespace
}  // namespace bbs
