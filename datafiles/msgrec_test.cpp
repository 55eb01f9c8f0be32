// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/msgrec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/record_file.h"

namespace bbs {
namespace {

// Tests the codecs of both message header layouts and the reading of such records from a file.
// Random images must survive Decode and Encode byte for byte, garbage included. Images built by
// hand then pin each field to its offset, which a round trip alone cannot do, since the same wrong
// offset in both directions cancels out. The last test reads one run of bytes as 162-byte and as
// 156-byte records through RecordFile and checks the count, the contents and the behaviour at a
// partial tail.
template <std::size_t N>
std::array<std::uint8_t, N> RandomImage(std::uint32_t seed) {
  // The standard fixes the sequence mt19937 yields for a seed, so the seed named in a failure
  // message rebuilds the same image anywhere.
  std::mt19937 random(seed);
  std::array<std::uint8_t, N> image;
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

// Writes a length byte and text at an offset, as the BBS lays out a string.
template <std::size_t N>
void PutString(std::array<std::uint8_t, N>& image, std::size_t offset, std::string_view text) {
  // The text must fit the field: there is no capacity check, and a longer one would run into the
  // next field.
  image[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(image.data() + offset + 1, text.data(), text.size());
}

TEST(MsgRecCodec, RoundTripKeepsEveryByteIncludingGarbageBehindLengths) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    auto image = RandomImage<MSGREC::kSize>(seed);
    if (seed % 2) {
      // Short values with garbage behind them, next to the raw random lengths.
      image[4] = 0;
      // MSGTO with length 2 leaves bytes 15 to 18 as garbage, and MSGDATE with length 4 leaves
      // bytes 63 to 66; Encode has to bring them all back.
      image[12] = 2;
      image[58] = 4;
      image[67] = 0;
    }
    MSGREC record;
    // A raw length byte may lie far above the capacity, such as 200 in the one-character MSGTYPE.
    // It must come back unchanged, so a Decode that cut it to the capacity would fail here.
    record.Decode(image.data());
    MSGREC::Image out;
    // Filled beforehand so that a byte Encode skips shows up as 0xEE instead of passing by chance.
    out.fill(0xEE);
    record.Encode(out.data());
    ASSERT_EQ(out, image) << "seed " << seed;
  }
}

TEST(MsgRecCodec, RoundTrip280KeepsEveryByteIncludingTheUnusedTagArea) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    auto image = RandomImage<MSGREC280::kSize>(seed);
    if (seed % 2) image[129] = 3;  // a short tag; bytes 133..154 are garbage
    MSGREC280 record;
    record.Decode(image.data());
    MSGREC280::Image out;
    out.fill(0xEE);
    record.Encode(out.data());
    ASSERT_EQ(out, image) << "seed " << seed;
  }
}

// A 3.xx header built by hand at the documented offsets.
MSGREC::Image HandBuilt() {
  // Each string below fills its field to the full capacity, so the fields cover all 162 bytes and
  // none keeps its initial zero unnoticed. An offset wrong by one therefore changes some value.
  MSGREC::Image image{};
  image[0] = 0x78, image[1] = 0x56, image[2] = 0x34, image[3] = 0x82;  // MSGNUM 0x82345678, negative
  PutString(image, 4, "P");
  PutString(image, 6, "K");
  image[8] = 0x01, image[9] = 0x02, image[10] = 0x03, image[11] = 0x04;  // MSGLONG
  PutString(image, 12, "DL1ABC");
  PutString(image, 19, "DB0XYZ.#BAY.DEU.EU.ABCDEF");
  PutString(image, 45, "OE3QQQ");
  PutString(image, 52, "12:34");
  PutString(image, 58, "31.12.99");
  PutString(image, 67, std::string(80, 't'));
  PutString(image, 148, "TAG123456789");
  image[161] = 0xA5;
  return image;
}

TEST(MsgRecCodec, FieldsSitAtTheirOffsets) {
  const MSGREC::Image image = HandBuilt();
  MSGREC r;
  r.Decode(image.data());
  // The top bit is set, so the stored long reads as -2110499208; the cast gives the expected value
  // the same sign.
  EXPECT_EQ(r.MSGNUM, static_cast<std::int32_t>(0x82345678u));
  EXPECT_EQ(r.MSGTYPE, "P");
  EXPECT_EQ(r.MSGSTATUS, "K");
  // Four different bytes, 01 02 03 04 in the image, show that the lowest byte comes first.
  EXPECT_EQ(r.MSGLONG, 0x04030201);
  EXPECT_EQ(r.MSGTO, "DL1ABC");
  EXPECT_EQ(r.MSGBBS, "DB0XYZ.#BAY.DEU.EU.ABCDEF");
  EXPECT_EQ(r.MSGFROM, "OE3QQQ");
  EXPECT_EQ(r.MSGTIME, "12:34");
  EXPECT_EQ(r.MSGDATE, "31.12.99");
  EXPECT_EQ(r.MSGTITLE, std::string(80, 't'));
  EXPECT_EQ(r.MSGTAG, "TAG123456789");
  EXPECT_EQ(r.MSGBYTE, 0xA5);

  // And a record filled field by field encodes to the same image.
  MSGREC built;
  built.MSGNUM = static_cast<std::int32_t>(0x82345678u);
  built.MSGTYPE.Assign("P");
  built.MSGSTATUS.Assign("K");
  built.MSGLONG = 0x04030201;
  built.MSGTO.Assign("DL1ABC");
  built.MSGBBS.Assign("DB0XYZ.#BAY.DEU.EU.ABCDEF");
  built.MSGFROM.Assign("OE3QQQ");
  built.MSGTIME.Assign("12:34");
  built.MSGDATE.Assign("31.12.99");
  built.MSGTITLE.Assign(std::string(80, 't'));
  built.MSGTAG.Assign("TAG123456789");
  built.MSGBYTE = 0xA5;
  MSGREC::Image out{};
  built.Encode(out.data());
  EXPECT_EQ(out, image);
}

TEST(MsgRecCodec, Fields280SitAtTheirOffsets) {
  MSGREC280::Image image{};
  image[0] = 0xE8, image[1] = 0x03;  // MSGNUM 1000
  PutString(image, 4, "B");
  PutString(image, 6, "N");
  image[8] = 0xFF, image[9] = 0xFF, image[10] = 0xFF, image[11] = 0xFF;  // MSGLONG -1
  // A length below the capacity, here 3 of 6, shows that a value ends at its length byte and not
  // at the width of its field.
  PutString(image, 12, "ALL");
  PutString(image, 19, "DB0AAA");
  PutString(image, 26, "DK2ZZ");
  PutString(image, 33, "0815");
  PutString(image, 39, "010190");
  PutString(image, 48, "Title");
  PutString(image, 129, "WW");
  image[155] = 7;

  MSGREC280 r;
  r.Decode(image.data());
  EXPECT_EQ(r.MSGNUM, 1000);
  // NumberOf reads the number without a full Decode, so the two must agree.
  EXPECT_EQ(MSGREC280::NumberOf(image.data()), 1000);
  EXPECT_EQ(r.MSGTYPE, "B");
  EXPECT_EQ(r.MSGSTATUS, "N");
  EXPECT_EQ(r.MSGLONG, -1);
  EXPECT_EQ(r.MSGTO, "ALL");
  EXPECT_EQ(r.MSGBBS, "DB0AAA");
  EXPECT_EQ(r.MSGFROM, "DK2ZZ");
  EXPECT_EQ(r.MSGTIME, "0815");
  EXPECT_EQ(r.MSGDATE, "010190");
  EXPECT_EQ(r.MSGTITLE, "Title");
  EXPECT_EQ(r.MSGTAG, "WW");
  EXPECT_EQ(r.MSGBYTE, 7);
}

TEST(MsgRecCodec, LengthsAndCopiesBetweenLayouts) {
  MSGREC::Image image = RandomImage<MSGREC::kSize>(7);
  image[58] = 0;  // MSGDATE empty, garbage behind it
  MSGREC r;
  r.Decode(image.data());
  EXPECT_TRUE(r.MSGDATE.empty());
  EXPECT_EQ(r.MSGDATE.value(), "");

  // A 2.80 tag of 20 characters lands in the 3.xx tag as its first 12.
  MSGREC280::Image old{};
  PutString(old, 129, "ABCDEFGHIJKLMNOPQRST");
  MSGREC280 r280;
  r280.Decode(old.data());
  MSGREC converted;
  // The cut happens in this assignment, not in Decode: the 2.80 field has room for 25 characters
  // and keeps all 20, while the 3.xx field takes 12 and sets its length byte to match.
  converted.MSGTAG.Assign(r280.MSGTAG);
  EXPECT_EQ(converted.MSGTAG.length, 12);
  EXPECT_EQ(converted.MSGTAG, "ABCDEFGHIJKL");
}

// The same bytes read as records of either layout.
struct FileCase {
  std::size_t bytes;
  std::size_t record_size;
  // Whole records only: 161 bytes hold one record of 156 bytes, with 5 left over, but none of 162.
  std::uint64_t records;
  bool tail;  // a partial record follows the whole ones
};

// A failing case reads as its sizes, not as a dump of its bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.bytes << " bytes as " << c.record_size << "-byte records"; }

class MsgFileLayouts : public ::testing::TestWithParam<FileCase> {};

TEST_P(MsgFileLayouts, CountsRecordsAndStopsAtTheTail) {
  const FileCase c = GetParam();
  std::string bytes(c.bytes, '\0');
  // The pattern repeats only after 256 bytes, so neighbouring records differ and a read from the
  // wrong position is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  MemFileSystem fs;
  fs.AddFile("bbs.msg", bytes);

  RecordFile file(c.record_size);
  // The file was added in lower case and is opened in upper case, so the test also relies on names
  // matching without regard to case.
  ASSERT_EQ(file.Open(fs, "BBS.MSG"), 0);
  // No case expects 99, so a Count that leaves its result unset is caught.
  std::uint64_t count = 99;
  ASSERT_EQ(file.Count(&count), 0);
  EXPECT_EQ(count, c.records);

  std::vector<std::uint8_t> record(c.record_size);
  std::uint64_t read = 0;
  bool at_end = false;
  int last = 0;
  for (;;) {
    ASSERT_EQ(file.AtEnd(&at_end), 0);
    if (at_end) break;
    // With a partial tail the end test stays false and this read fails, which ends the loop.
    // Without one the loop ends at the break above and `last` stays 0.
    last = file.Read(record.data());
    if (last) break;
    EXPECT_EQ(0, std::memcmp(record.data(), bytes.data() + read * c.record_size, c.record_size));
    ++read;
  }
  EXPECT_EQ(read, c.records);
  if (c.tail) {
    EXPECT_FALSE(at_end) << "the end test must not hold before a partial tail";
    EXPECT_EQ(last, err::kDiskRead);
  } else {
    EXPECT_TRUE(at_end);
    EXPECT_EQ(file.Read(record.data()), err::kDiskRead);  // a read behind the end
  }
  EXPECT_EQ(file.Close(), 0);
}

// 161 bytes are one short of a 3.xx record but 5 more than a 2.80 record; 324 bytes are exactly 2
// x 162, but 2 x 156 + 12. The empty files check that the end is reported before any read.
INSTANTIATE_TEST_SUITE_P(Sizes, MsgFileLayouts,
                         ::testing::Values(FileCase{0, MSGREC::kSize, 0, false},      //
                                           FileCase{0, MSGREC280::kSize, 0, false},   //
                                           FileCase{161, MSGREC::kSize, 0, true},     //
                                           FileCase{161, MSGREC280::kSize, 1, true},  // 5-byte tail
                                           FileCase{324, MSGREC::kSize, 2, false},    //
                                           FileCase{324, MSGREC280::kSize, 2, true}), // 12-byte tail
                         [](const auto& c) {
                           // The name needs both sizes: each byte count occurs twice, and test
                           // names within a suite must be unique.
                           return std::to_string(c.param.bytes) + "bytesAs" +
                                  std::to_string(c.param.record_size);
                         });

}  // namespace
}  // namespace bbs
