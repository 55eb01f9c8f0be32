// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/userrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datafiles/test_images.h"

namespace bbs {
namespace {

using testing::PutField;
using testing::PutLong;
using testing::UserFields;
using testing::UserImage280;
using testing::UserImage3;
using testing::UserImageZip;

// The size check only records a failure and goes on, and Decode gets a bare pointer with no
// length, so the image passed in must hold all R::kSize bytes.
template <class R>
R DecodeImage(const std::string& image) {
  EXPECT_EQ(image.size(), R::kSize);
  R r;
  r.Decode(reinterpret_cast<const std::uint8_t*>(image.data()));
  return r;
}

template <class R>
std::string EncodeImage(const R& r) {
  // Filled with a marker so that a byte the encoder leaves out shows.
  std::string image(R::kSize, '\x5A');
  r.Encode(reinterpret_cast<std::uint8_t*>(image.data()));
  return image;
}

// The text must be exactly kSize bytes long: the check does not stop the test, and the copy runs
// by the length of the string, not by that of the array.
template <class R>
typename R::Image ToImage(const std::string& bytes) {
  EXPECT_EQ(bytes.size(), R::kSize);
  typename R::Image image;
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

// The conversions fill buffers that live for a whole run; these start out
// holding junk, so that a byte a conversion leaves unwritten shows.
std::string Conv280(const std::string& image) {
  USERREC::Image a;
  a.fill(0xA5);
  CONVUSER280(ToImage<USERREC280>(image), a);
  return std::string(a.begin(), a.end());
}

std::string Iso(const std::string& image) {
  USER_REC::Image a2;
  a2.fill(0xA5);
  ISO(ToImage<USERREC>(image), a2);
  return std::string(a2.begin(), a2.end());
}

// Gives 52 images: all zero bytes, all 0xFF bytes, and 50 random ones. In the 0xFF image each
// string has length byte 255, above its capacity, and LISTSTATUS reads as -1.
std::vector<std::string> ArbitraryImages(std::size_t size) {
  std::vector<std::string> images{std::string(size, '\0'), std::string(size, '\xFF')};
  // Seeded with the record size, so a layout gets the same images on each run and a failure can be
  // repeated.
  std::mt19937 random(size);
  for (int n = 0; n < 50; ++n) {
    std::string image(size, '\0');
    for (char& c : image) c = static_cast<char>(random());
    images.push_back(image);
  }
  return images;
}

// Length bytes above the capacity, values that are not text, and the bytes
// behind each value must all come back as they were read.
template <class R>
void ExpectRoundTrips() {
  for (const std::string& image : ArbitraryImages(R::kSize)) EXPECT_EQ(EncodeImage(DecodeImage<R>(image)), image);
}

TEST(UserRecordCodec, RoundTripsEveryImageByteForByte) {
  ExpectRoundTrips<USERREC280>();
  ExpectRoundTrips<USERREC>();
  ExpectRoundTrips<USER_REC>();
}

// One user with a value in each field. The 18 characters of the MYBBS value fit the 25 of the
// later layouts but not the 6 of 2.80, so tests that build a 2.80 image shorten it first.
UserFields SampleUser() {
  UserFields f;
  f.call = "DL1ABC";
  f.name = "Hans-Joachim Mustermann aus Essen";  // 33 characters, the capacity
  f.type = 'S';
  f.ucount = "217";
  f.mybbs = "DB0ABC.#NRW.DEU.EU";
  // Negative, and its four bytes (F8 A4 32 EB) all differ, so a lost sign or a wrong byte order
  // shows.
  f.liststatus = -123456789;
  f.time = "23:59";
  f.date = "31.12.93";
  // Five different values, so two swapped USERKIND fields show; zero, 0x1A and a carriage return
  // are bytes that text handling could stop at or drop.
  f.kinds = {'A', 0x00, 0xFF, 0x1A, '\r'};
  f.zip = "D-45127";
  return f;
}

TEST(UserRecordCodec, FieldsSitAtTheirOffsets) {
  const UserFields f = SampleUser();
  UserFields f280 = f;
  f280.mybbs = "DB0ABC";

  // The bytes behind each value are 0xEE here, so a string read past its length byte would not
  // compare equal.
  const auto old = DecodeImage<USERREC280>(UserImage280(f280, '\xEE'));
  EXPECT_EQ(old.USERCALL, f.call);
  EXPECT_EQ(old.USERNAME, f.name);
  EXPECT_EQ(old.USERTYPE, f.type);
  EXPECT_EQ(old.MYBBS, "DB0ABC");
  EXPECT_EQ(old.LISTSTATUS, f.liststatus);
  EXPECT_EQ(old.LASTLOGINT, f.time);
  EXPECT_EQ(old.LASTLOGIND, f.date);
  // The outer parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ((std::array{old.USERKIND1, old.USERKIND2, old.USERKIND3, old.USERKIND4, old.USERKIND5}), f.kinds);

  const auto a1 = DecodeImage<USERREC>(UserImage3(f, '\xEE'));
  const auto a2 = DecodeImage<USER_REC>(UserImageZip(f, '\xEE'));
  EXPECT_EQ(a1.USERCALL, f.call);
  EXPECT_EQ(a1.USERNAME, f.name);
  EXPECT_EQ(a1.USERTYPE, f.type);
  EXPECT_EQ(a1.UCOUNT, f.ucount);
  EXPECT_EQ(a1.MYBBS, f.mybbs);
  EXPECT_EQ(a1.LISTSTATUS, f.liststatus);
  EXPECT_EQ(a1.LASTLOGINT, f.time);
  EXPECT_EQ(a1.LASTLOGIND, f.date);
  EXPECT_EQ((std::array{a1.USERKIND1, a1.USERKIND2, a1.USERKIND3, a1.USERKIND4, a1.USERKIND5}), f.kinds);
  EXPECT_EQ(a2.USERCALL, f.call);
  EXPECT_EQ(a2.USERNAME, f.name);
  EXPECT_EQ(a2.USERTYPE, f.type);
  EXPECT_EQ(a2.UCOUNT, f.ucount);
  EXPECT_EQ(a2.MYBBS, f.mybbs);
  EXPECT_EQ(a2.LISTSTATUS, f.liststatus);
  EXPECT_EQ(a2.LASTLOGINT, f.time);
  EXPECT_EQ(a2.LASTLOGIND, f.date);
  EXPECT_EQ((std::array{a2.USERKIND1, a2.USERKIND2, a2.USERKIND3, a2.USERKIND4, a2.USERKIND5}), f.kinds);
  EXPECT_EQ(a2.ZIP, f.zip);
}

// Both sides are whole record images, so a case checks the bytes behind the values as well as the
// values; the text names the case when it fails.
struct ConversionCase {
  const char* what;
  std::string input;
  std::string expected;
};

UserFields Blank() { return UserFields{}; }

std::vector<ConversionCase> Conv280Cases() {
  std::vector<ConversionCase> cases;
  {
    UserFields in = SampleUser();
    in.mybbs = "DB0ABC";
    UserFields out = in;
    out.ucount = "1";
    // Junk behind the 2.80 values must not reach the new record.
    cases.push_back({"every field copied, UCOUNT 1", UserImage280(in, '\xEE'), UserImage3(out)});
  }
  {
    // With length 0, each byte of a string's room is 0x77 junk, and none of it may show up in the
    // new record.
    UserFields in = Blank();
    in.liststatus = -1;
    UserFields out = in;
    out.ucount = "1";
    cases.push_back({"empty strings, LISTSTATUS -1", UserImage280(in, '\x77'), UserImage3(out)});
  }
  {
    UserFields in = Blank();
    in.liststatus = INT32_MIN;
    in.type = 0xFF;
    in.kinds = {0xFF, 0x80, 0x00, 0x7F, 0x01};
    UserFields out = in;
    out.ucount = "1";
    cases.push_back({"LISTSTATUS minimum, high and low bytes", UserImage280(in), UserImage3(out)});
  }
  {
    // Length bytes above the capacity lie outside the format: cut to the
    // capacity that receives them, no byte of the next field taken.
    std::string in = UserImage280(SampleUser(), '\xEE');
    // Read by its length byte, 9 characters from offset 1 would reach offset 9 and take USERNAME's
    // length byte and its first two characters; the 6 of the capacity end at offset 6.
    PutField(in, 0, "ABCDEF", 9);
    PutField(in, 7, std::string(33, 'n'), 255);
    // Here the receiving field is wider than the source, so cutting to 25 alone would not do:
    // characters 7 to 25 would come from offsets 49 to 67, which are LISTSTATUS and the two login
    // fields. The source's capacity of 6 has to bound the copy.
    PutField(in, 42, "DB0XYZ", 200);
    // One above the capacity of 5: a sixth character would be LASTLOGIND's length byte at offset
    // 59.
    PutField(in, 53, "12:00", 6);
    PutField(in, 59, "01.01.94", 255);
    UserFields out = SampleUser();
    out.call = "ABCDEF";
    out.name = std::string(33, 'n');
    out.ucount = "1";
    out.mybbs = "DB0XYZ";
    out.time = "12:00";
    out.date = "01.01.94";
    cases.push_back({"over-long length bytes", in, UserImage3(out)});
  }
  return cases;
}

TEST(CONVUSER280Test, FollowsTheConversionTable) {
  for (const ConversionCase& c : Conv280Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Conv280(c.input), c.expected);
  }
}

TEST(CONVUSER280Test, EveryByteValuePassesThroughCharacterAndStringFields) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    const auto u = static_cast<std::uint8_t>(b);
    UserFields in;
    // Built by count and not from a literal, so for byte 0 this is still a string of six
    // characters.
    in.call = std::string(6, c);
    in.name = std::string(33, c);
    in.type = u;
    in.mybbs = std::string(6, c);
    // Puts the byte into all four places, 0x80 giving 0x80808080. The product is unsigned and at
    // most 0xFFFFFFFF, so it never overflows before the cast.
    in.liststatus = static_cast<std::int32_t>(0x01010101u * u);
    in.time = std::string(5, c);
    in.date = std::string(8, c);
    in.kinds = {u, u, u, u, u};
    UserFields out = in;
    out.ucount = "1";
    EXPECT_EQ(Conv280(UserImage280(in)), UserImage3(out));

    // The same fields now serve both sides of the second conversion: the 3.xx image has no room
    // for ZIP, so the blank counts only in the expected record. UCOUNT is filled with the byte
    // too, as this step copies it.
    out.zip = " ";
    out.ucount = std::string(3, c);
    EXPECT_EQ(Iso(UserImage3(out)), UserImageZip(out));
  }
}

std::vector<ConversionCase> IsoCases() {
  std::vector<ConversionCase> cases;
  {
    UserFields in = SampleUser();
    UserFields out = in;
    out.zip = " ";
    cases.push_back({"every field copied, ZIP one blank", UserImage3(in, '\xEE'), UserImageZip(out)});
  }
  {
    UserFields in = Blank();
    in.liststatus = -1;
    UserFields out = in;
    out.zip = " ";
    cases.push_back({"empty strings, LISTSTATUS -1", UserImage3(in, '\x77'), UserImageZip(out)});
  }
  {
    UserFields in = SampleUser();
    // A full field: its last character sits at offset 71, right before LISTSTATUS at 72.
    in.mybbs = std::string(25, 'B');
    UserFields out = in;
    out.zip = " ";
    cases.push_back({"MYBBS of 25 characters", UserImage3(in), UserImageZip(out)});
  }
  {
    std::string in = UserImage3(SampleUser(), '\xEE');
    PutField(in, 0, "ABCDEF", 9);
    // Length 4 in a field of 3: a fourth character would be MYBBS's length byte at offset 46. In
    // the same way the 26 below would reach the first byte of LISTSTATUS.
    PutField(in, 42, "999", 4);
    PutField(in, 46, std::string(25, 'm'), 26);
    PutField(in, 82, "01.01.94", 200);
    UserFields out = SampleUser();
    out.call = "ABCDEF";
    out.ucount = "999";
    out.mybbs = std::string(25, 'm');
    out.date = "01.01.94";
    out.zip = " ";
    cases.push_back({"over-long length bytes", in, UserImageZip(out)});
  }
  return cases;
}

TEST(ISOTest, FollowsTheConversionTable) {
  for (const ConversionCase& c : IsoCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Iso(c.input), c.expected);
  }
}

}  // namespace
}  // namespace bbs
