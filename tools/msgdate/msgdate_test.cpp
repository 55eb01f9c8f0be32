#include "tools/msgdate/msgdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/test_support.h"
#include "datafiles/msgrec.h"

namespace bbs {
namespace {

using testing::RunProcess;
using testing::TempDir;

constexpr std::size_t kDate = 58;  // offset of MSGDATE's length byte
const std::string kBanner = "Conversion of MSG file from v2.50 to v2.80.\r\n";

// A header of random bytes (lengths of every field included) with the given date.
// The layout guard rightly takes such a file for no header file at all, so the
// runs on them pass --force: these tests are about the date rule, whatever
// the other bytes are.
std::string Header(std::mt19937& random, std::string_view date, int length_byte = -1) {
  std::string image(MSGREC::kSize, '\0');
  for (auto& c : image) c = static_cast<char>(random());
  image[kDate] = static_cast<char>(length_byte >= 0 ? length_byte : static_cast<int>(date.size()));
  std::memcpy(image.data() + kDate + 1, date.data(), date.size());
  return image;
}

// The image with MSGDATE set to `date`; the bytes behind it stay.
std::string WithDate(std::string image, std::string_view date) {
  image[kDate] = static_cast<char>(date.size());
  std::memcpy(image.data() + kDate + 1, date.data(), date.size());
  return image;
}

std::string ThisYearsSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900).substr(2);
}

// ---- the real program ----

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
  std::mt19937 random(42);
  std::string input, expected;
  for (const Case& c : cases) {
    const std::string image = Header(random, c.date, c.length_byte);
    input += image;
    expected += c.length_byte >= 0 || c.date.size() >= 5 ? image : WithDate(image, c.expected);
  }
  TempDir dir;
  dir.Write("bbs.msg", input);
  const auto result = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, kBanner);
  const std::string output = dir.Read("bbs.msg");
  ASSERT_EQ(output.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(output.substr(i * MSGREC::kSize, MSGREC::kSize), expected.substr(i * MSGREC::kSize, MSGREC::kSize))
        << "date \"" << cases[i].date << "\" length byte " << cases[i].length_byte;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"bbs.msg"});
}

TEST(MsgdateProgram, FileWithOnlyLongDatesComesOutIdentical) {
  std::mt19937 random(7);
  std::string input;
  // Enough records to pass through several buffers.
  for (int i = 0; i < 15000; ++i) {
    std::string image = Header(random, "");
    image[kDate] = static_cast<char>(5 + random() % 251);
    input += image;
  }
  TempDir dir;
  dir.Write("bbs.msg", input);
  const auto result = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(dir.Read("bbs.msg") == input);
  EXPECT_FALSE(dir.Exists("msg.bak"));
}

TEST(MsgdateProgram, EmptyFileStaysEmpty) {
  TempDir dir;
  dir.Write("bbs.msg", "");
  const auto result = RunProcess(MSGDATE_BIN, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"bbs.msg"});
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

TEST(MsgdateProgram, UpperCaseNameKeepsItsSpelling) {
  std::mt19937 random(5);
  const std::string image = Header(random, "x");
  TempDir dir;
  dir.Write("BBS.MSG", image);
  const auto result = RunProcess(MSGDATE_BIN, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"BBS.MSG"});
  EXPECT_TRUE(dir.Read("BBS.MSG") == WithDate(image, "x" + ThisYearsSuffix()));
}

// ---- in process ----

struct RunResult {
  int status;
  std::string output;
};

RunResult RunIn(MemFileSystem& fs, int year) {
  ScriptedConsole console;
  FixedClock clock(Date{year, 6, 1});
  Platform platform{&fs, &console, &clock};
  const int status = RunMsgdate(platform, Params({"--force"}));
  return {status, console.output()};
}

TEST(MsgdateYear, SuffixDropsTheFirstTwoDigits) {
  EXPECT_EQ(YearSuffix(2005), "05");
  EXPECT_EQ(YearSuffix(1999), "99");
  EXPECT_EQ(YearSuffix(12345), "345");
  EXPECT_EQ(YearSuffix(7), "");
}

TEST(MsgdateYear, SecondRunLengthensOnlyWhatIsStillShort) {
  std::mt19937 random(11);
  const std::vector<std::string> images = {Header(random, ""), Header(random, "ab"), Header(random, "abc"),
                                           Header(random, "none")};
  MemFileSystem fs;
  fs.AddFile("bbs.msg", images[0] + images[1] + images[2] + images[3]);
  ASSERT_EQ(RunIn(fs, 2005).status, 0);
  EXPECT_TRUE(fs.Contents("bbs.msg") == WithDate(images[0], "05") + WithDate(images[1], "ab05") +
                                            WithDate(images[2], "abc05") + WithDate(images[3], "none05"));
  ASSERT_EQ(RunIn(fs, 2005).status, 0);
  EXPECT_TRUE(fs.Contents("bbs.msg") == WithDate(images[0], "0505") + WithDate(images[1], "ab0505") +
                                            WithDate(images[2], "abc05") + WithDate(images[3], "none05"));
  EXPECT_EQ(fs.List(), std::vector<std::string>{"bbs.msg"});
}

int FittingError(FsOpKind kind) {
  switch (kind) {
    case FsOpKind::kRead:
    case FsOpKind::kSize: return err::kDiskRead;
    case FsOpKind::kWrite:
    case FsOpKind::kSync:
    case FsOpKind::kClose: return err::kDiskWrite;
    case FsOpKind::kOpen: return err::kFileNotFound;
    default: return err::kAccessDenied;
  }
}

TEST(MsgdateFaults, EveryFailedOperationLeavesOldOrNewFileWhole) {
  std::mt19937 random(13);
  std::string old_file, new_file;
  // Several buffers' worth, so that reads and writes happen more than once.
  for (int i = 0; i < 20000; ++i) {
    const std::string image = Header(random, i % 3 ? "1.1" : "01.01.90");
    old_file += image;
    new_file += i % 3 ? WithDate(image, "1.105") : image;
  }

  MemFileSystem counting;
  counting.AddFile("bbs.msg", old_file);
  ASSERT_EQ(RunIn(counting, 2005).status, 0);
  ASSERT_TRUE(counting.Contents("bbs.msg") == new_file);
  const std::vector<FsOp> ops = counting.log();
  ASSERT_GE(ops.size(), 10u);

  // The old file is closed only after the replacement, and was only read:
  // a failure of that close cannot undo a finished run.
  std::uint64_t replaced = 0;
  while (ops[replaced].kind != FsOpKind::kReplace) ++replaced;
  for (std::uint64_t k = 0; k <= ops.size(); ++k) {
    SCOPED_TRACE(k < ops.size() ? std::string(FsOpName(ops[k].kind)) + " " + ops[k].path : "no failure");
    MemFileSystem fs;
    fs.AddFile("bbs.msg", old_file);
    const int injected = k < ops.size() ? FittingError(ops[k].kind) : 0;
    if (k < ops.size()) fs.FailOperation(k, injected);
    const int code = k > replaced ? 0 : injected;
    const RunResult run = RunIn(fs, 2005);
    EXPECT_EQ(run.status, code) << run.output;
    const std::string now = fs.Contents("bbs.msg");
    EXPECT_TRUE(now == (code ? old_file : new_file)) << "bbs.msg has " << now.size() << " bytes";
    // A power cut right after the run must not cost the file either.
    fs.Crash();
    const std::string after = fs.Contents("bbs.msg");
    EXPECT_TRUE(after == old_file || after == new_file) << "after a crash bbs.msg has " << after.size() << " bytes";
    if (code == 0) {
      EXPECT_TRUE(after == new_file);
    }
  }
}

}  // namespace
}  // namespace bbs
