// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tools/msgdate/msgdate_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Everything a finished run may print to standard output. DateRuleByLength compares it whole, so a
// screen-clearing sequence or leftover progress text would fail there.
const std::string kBanner = "Conversion of MSG file from v2.50 to v2.80.\r\n";

// The program under test takes the year from its own clock, so the expectation comes from the
// current local date: tm_year 105 plus 1900 is 2005, which gives "05". A test that spans New
// Year's midnight could see two different years.
std::string ThisYearsSuffix() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);  // one thread: the shared result is safe
  return std::to_string(local.tm_year + 1900).substr(2);
}

// Puts all cases in one file, one record each, so that a change spilling into a neighbouring
// record shows up too.
TEST(MsgdateProgram, DateRuleByLength) {
  const std::string y = ThisYearsSuffix();
  struct Case {
    std::string date;
    int length_byte;  // -1: the date's own length
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", -1, y},
      {"1", -1, "1" + y},
      {"12", -1, "12" + y},
      {"123", -1, "123" + y},
      {"none", -1, "none" + y},
      {"12345", -1, "12345"},
      {"123456", -1, "123456"},
      {"1234567", -1, "1234567"},
      {"12.03.24", -1, "12.03.24"},
      {"12.03.24", 9, ""},    // a length above the capacity: left as it is
      {"12.03.24", 200, ""},  // likewise
  };
  // A fixed seed gives the same record bytes on each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::string input, expected;
  for (const Case& c : cases) {
    const std::string image = Header(random, c.date, c.length_byte);
    input += image;
    // A forced length byte or a date of 5 or more characters must leave the record untouched, so
    // the empty `expected` of the last two cases is not used. The others change only in the date
    // field: "12" in 2026 becomes length byte 4 and "1226", while the bytes behind it stay random.
    expected += c.length_byte >= 0 || c.date.size() >= 5 ? image : WithDate(image, c.expected);
  }
  TempDir dir;
  dir.Write("bbs.msg", input);
  const auto result = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, kBanner);
  const std::string output = dir.Read("bbs.msg");
  // Must stop the test on a mismatch: with a shorter output, substr below would throw for a start
  // beyond its end.
  ASSERT_EQ(output.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(output.substr(i * MSGREC::kSize, MSGREC::kSize), expected.substr(i * MSGREC::kSize, MSGREC::kSize))
        << "date \"" << cases[i].date << "\" length byte " << cases[i].length_byte;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bbs.msg", "bbs.msg.v3-short-dates"}));
  EXPECT_EQ(dir.Read("bbs.msg.v3-short-dates"), input);
  EXPECT_EQ(result.errors,
            "msgdate: the old bbs.msg is kept as bbs.msg.v3-short-dates; to undo this run, rename it back to bbs.msg\n");
}

TEST(MsgdateProgram, FileWithOnlyLongDatesComesOutIdentical) {
  std::mt19937 random(7);
  std::string input;
  // Enough records to pass through several buffers.
  for (int i = 0; i < 15000; ++i) {
    std::string image = Header(random, "");
    // Gives 5 to 255, every length byte the rule must not touch, including those above the field's
    // capacity.
    image[kDate] = static_cast<char>(5 + random() % 251);
    input += image;
  }
  TempDir dir;
  dir.Write("bbs.msg", input);
  const auto result = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  // Compared inside EXPECT_TRUE so that a failure does not dump megabytes of binary data.
  EXPECT_TRUE(dir.Read("bbs.msg") == input);
  EXPECT_FALSE(dir.Exists("msg.bak"));
}

// Runs without --force, so the layout check has to accept a file with no records; the backup is
// made even though it is empty.
TEST(MsgdateProgram, EmptyFileStaysEmpty) {
  TempDir dir;
  dir.Write("bbs.msg", "");
  const auto result = RunProcess(MSGDATE_BIN, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bbs.msg", "bbs.msg.v3-short-dates"}));
  EXPECT_EQ(dir.Read("bbs.msg"), "");
}

// The check of the file comes before anything is created, so a missing
// file ends the run with its error and leaves no scratch file behind.
TEST(MsgdateProgram, MissingHeaderFileEndsTheRunAndCreatesNothing) {
  TempDir dir;
  const auto result = RunProcess(MSGDATE_BIN, {}, dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output.substr(0, kBanner.size()), kBanner);
  EXPECT_NE(result.output.find("Runtime error 002 at "), std::string::npos) << result.output;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Status 100 is the run-time error's number and only happens to equal the length of the tail,
// which just has to be shorter than one record.
TEST(MsgdateProgram, PartialTailStopsTheRunAndChangesNothing) {
  std::mt19937 random(3);
  const std::string a = Header(random, "abc"), b = Header(random, "01.02.03");
  const std::string input = a + b + std::string(100, 'x');
  TempDir dir;
  dir.Write("bbs.msg", input);
  const auto result = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  EXPECT_EQ(result.status, 100);
  EXPECT_NE(result.output.find("Runtime error 100 at "), std::string::npos) << result.output;
  EXPECT_TRUE(dir.Read("bbs.msg") == input);
  // Every whole record was converted into the scratch file.
  EXPECT_TRUE(dir.Read("msg.bak") == WithDate(a, "abc" + ThisYearsSuffix()) + b);
}

// The lookup ignores case and the replacement keeps the name found, but the backup's name is built
// from the lower-case spelling.
TEST(MsgdateProgram, UpperCaseNameKeepsItsSpelling) {
  std::mt19937 random(5);
  const std::string image = Header(random, "x");
  TempDir dir;
  dir.Write("BBS.MSG", image);
  const auto result = RunProcess(MSGDATE_BIN, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"BBS.MSG", "bbs.msg.v3-short-dates"}));
  EXPECT_TRUE(dir.Read("BBS.MSG") == WithDate(image, "x" + ThisYearsSuffix()));
}

}  // namespace
}  // namespace bbs
