// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/msgconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/test_images.h"

namespace bbs {
namespace {

using testing::MsgFields;
using testing::MsgImage280;
using testing::MsgImage3;
using testing::PutField;

// Checks the header conversion by comparing whole 162-byte images, so a wrong offset, a wrong
// value and a byte left unwritten all fail the same comparison. Cases pairs each input image with
// the image expected from it, and Convert runs the input through CONVMSG280 into a target full of
// junk. A second test sends each of the 256 byte values through the fields. Both sides are built
// by the test_images.h helpers, so no codec takes part in the check.
std::string Convert(const std::string& image) {
  MSGREC280::Image old;
  EXPECT_EQ(image.size(), old.size());
  std::copy(image.begin(), image.end(), old.begin());
  // The target lives for a whole run; junk in it shows a byte left unwritten.
  MSGREC::Image m;
  m.fill(0xA5);
  CONVMSG280(old, m);
  return std::string(m.begin(), m.end());
}

MsgFields SampleHeader() {
  MsgFields f;
  f.num = 4711;
  f.type = "B";
  f.status = "N";
  f.length = 2048;
  f.to = "ALLE";
  f.bbs = "DB0ABC";
  f.from = "DL1ABC";
  f.time = "12:34";
  f.date = "24.12.93";
  f.title = std::string(80, 'T');
  f.tag = "RUNDSPRUCH";
  f.byte = 0x42;
  return f;
}

struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Junk behind the 2.80 values, including the unused end of the tag area,
  // must not reach the new record.
  cases.push_back({"every field copied", MsgImage280(SampleHeader(), '\xEE'), MsgImage3(SampleHeader())});
  {
    // The strings stay empty, so their areas hold 0x77 in the input and must come out as zeros.
    MsgFields f;
    f.num = -1;
    f.length = INT32_MIN;
    f.byte = 0xFF;
    cases.push_back({"empty strings, extreme numbers", MsgImage280(f, '\x77'), MsgImage3(f)});
  }
  {
    MsgFields in = SampleHeader();
    in.tag = "ABCDEFGHIJKLMNOPQRST";
    MsgFields out = in;
    out.tag = "ABCDEFGHIJKL";
    cases.push_back({"tag area of 20 characters keeps 12", MsgImage280(in), MsgImage3(out)});
  }
  {
    std::string in = MsgImage280(SampleHeader());
    // Taken literally, length 9 would cover bytes 20 to 28 and so pull in MSGFROM's length byte at
    // 26 and its first two characters.
    PutField(in, 19, "DB0XYZ", 9);
    PutField(in, 12, "DL2XYZ", 7);
    PutField(in, 48, std::string(80, 't'), 255);
    PutField(in, 129, std::string(25, 'g'), 255);
    MsgFields out = SampleHeader();
    out.bbs = "DB0XYZ";
    out.to = "DL2XYZ";
    out.title = std::string(80, 't');
    out.tag = std::string(12, 'g');
    cases.push_back({"over-long length bytes", in, MsgImage3(out)});
  }
  return cases;
}

TEST(CONVMSG280Test, FollowsTheConversionTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.input), c.expected);
  }
}

TEST(CONVMSG280Test, EveryByteValuePassesThrough) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    MsgFields f;
    // The product repeats b in all four bytes, 0x80 giving 0x80808080; it is computed unsigned
    // because a signed product would overflow.
    f.num = static_cast<std::int32_t>(0x01010101u * static_cast<std::uint32_t>(b));
    f.length = f.num;
    f.type = std::string(1, c);
    f.status = std::string(1, c);
    f.to = f.bbs = f.from = std::string(6, c);
    f.time = std::string(5, c);
    f.date = std::string(8, c);
    f.title = std::string(80, c);
    f.tag = std::string(12, c);
    f.byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Convert(MsgImage280(f)), MsgImage3(f));
  }
}

}  // namespace
}  // namespace bbs
