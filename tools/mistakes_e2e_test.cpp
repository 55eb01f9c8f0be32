// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A sysop's ordinary mistakes, made with the real programs on station-like
// files from bbsgen: a second run, the wrong order, a typo in an argument, a
// run cut off between two replacements. Each is refused, or mended, and no
// record is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "datafiles/test_images.h"

namespace bbs {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Every file of a directory, by name, with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Names()) files[name] = dir.Read(name);
  return files;
}

void Generate(const TempDir& dir, const std::vector<std::string>& kinds) {
  std::vector<std::string> args = {"--dir", "."};
  args.insert(args.end(), kinds.begin(), kinds.end());
  const ProcessResult made = RunProcess(BBSGEN_BIN, args, dir.path());
  ASSERT_EQ(made.status, 0) << made.errors;
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A refusal: status 65, one line on standard error that names the file and
// says what to do, and not one byte of the directory changed.
void ExpectRefusal(const ProcessResult& run, const std::map<std::string, std::string>& before, const TempDir& dir,
                   const std::string& line_start, const std::string& advice) {
  EXPECT_EQ(run.status, 65) << run.output << run.errors;
  EXPECT_EQ(Lines(run.errors), 1u) << run.errors;
  EXPECT_EQ(run.errors.rfind(line_start, 0), 0u) << run.errors;
  EXPECT_NE(run.errors.find(advice), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Nothing was changed."), std::string::npos) << run.errors;
  EXPECT_TRUE(Snapshot(dir) == before) << "the directory changed";
}

TEST(SysopMistakes, ASecondConversionIsRefused) {
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    const char* answer;
    std::string line_start, advice;
  };
  // Sizes that are also whole numbers of the old records, so that the file
  // size alone cannot tell.
  const std::vector<Case> cases = {
      {CONV3_BIN, {"msg280=5200", "user280=365"}, "Y", "conv3: bbs.msg holds 3.xx headers (MSGREC) and user.fil",
       "both have been converted already"},
      {USERZIP_BIN, {"user=96"}, "", "userzip: user.fil holds user records with ZIP (USER_REC)",
       "it has been converted already"},
      // A second msgdate run changes no record, and may run; it keeps what it
      // read under the next backup number.
      {MSGDATE_BIN, {"msg=2000"}, "", "", ""},
      {FWDCONV_BIN, {"msg280=300", "fwd=400"}, "Y", "fwdconv: ", "it has been converted already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    const ProcessResult first = RunProcess(c.program, {}, dir.path(), c.answer);
    ASSERT_EQ(first.status, 0) << first.output << first.errors;
    const auto converted = Snapshot(dir);
    const ProcessResult second = RunProcess(c.program, {}, dir.path(), c.answer);
    if (c.line_start.empty()) {
      EXPECT_EQ(second.status, 0) << second.errors;
      auto expected = converted;
      expected["bbs.msg.v3-short-dates.2"] = converted.at("bbs.msg");
      EXPECT_TRUE(Snapshot(dir) == expected);
    } else {
      ExpectRefusal(second, converted, dir, c.line_start, c.advice);
    }
  }
}

// Each queue is judged as it is first looked at, after the queues before it
// were locked and found fine: a converted queue further on still refuses the
// run with every queue, and the directory, as they were.
TEST(SysopMistakes, AConvertedQueueBehindGoodOnesIsRefusedWithNothingChanged) {
  TempDir converted, dir;
  const std::vector<std::string> kinds = {"msg280=300", "fwd=400", "--queues", "2"};
  Generate(converted, kinds);
  ASSERT_EQ(RunProcess(FWDCONV_BIN, {}, converted.path(), "Y").status, 0);
  Generate(dir, kinds);
  dir.Write("SM6PSP.FWD", converted.Read("SM6PSP.fwd"));  // the second of DB0GUX.FWD and SM6PSP.FWD
  const auto before = Snapshot(dir);
  const ProcessResult run = RunProcess(FWDCONV_BIN, {}, dir.path(), "Y");
  ExpectRefusal(run, before, dir, "fwdconv: SM6PSP.FWD holds 2.80", "it has been converted already");
}

TEST(SysopMistakes, TheWrongOrderIsRefused) {
  struct Case {
    const char* first;  // run before (with --force), or null
    const char* program;
    std::vector<std::string> kinds;
    std::string line_start, advice;
  };
  const std::vector<Case> cases = {
      // fwdconv looks messages up in 2.80 headers, so conv3 must come after it.
      {nullptr, CONV3_BIN, {"msg280=1724", "user280=50", "fwd=1724"}, "conv3: the forward queues ",
       "which fwdconv must look up in this 2.80 bbs.msg: run fwdconv first, then conv3."},
      {CONV3_BIN, FWDCONV_BIN, {"msg280=1724", "user280=50", "fwd=1724"}, "fwdconv: bbs.msg holds 3.xx headers",
       "so it runs before conv3"},
      {nullptr, MSGDATE_BIN, {"msg280=900"}, "msgdate: bbs.msg holds 2.80 headers (MSGREC280)", "run conv3 first"},
      {nullptr, USERZIP_BIN, {"user280=700"}, "userzip: user.fil holds 2.80 user records (USERREC280)",
       "run conv3 first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    if (c.first) {
      ASSERT_EQ(RunProcess(c.first, {"--force"}, dir.path(), "Y").status, 0);
    }
    const auto before = Snapshot(dir);
    const ProcessResult run = RunProcess(c.program, {}, dir.path(), "Y");
    ExpectRefusal(run, before, dir, c.line_start, c.advice);
    // --force there would garble the files: the refusal does not offer it.
    EXPECT_EQ(run.errors.find("--force"), std::string::npos) << run.errors;
  }
}

// Values the converters handle, in every record, are converted by the real
// programs as their steps say; files that clearly hold another layout are
// refused, even with no text at all and in another family.
TEST(SysopMistakes, OddValuesAreConvertedAndOtherLayoutsRefused) {
  std::string ansi;
  for (int i = 0; i < 3; ++i) {
    testing::MsgFields f;
    f.num = 100 + i;
    f.type = "P";
    f.to = "DL1ABC";
    f.date = "24.12";
    f.title = "\x1b[1;31mURGENT\x1b[0m net meeting";
    f.tag = "DB0\tXYZ";
    ansi += testing::MsgImage3(f);
  }
  std::string long_users, empty280, users3;
  for (int i = 0; i < 96; ++i) {
    testing::UserFields f;
    f.type = static_cast<std::uint8_t>("UPS"[i % 3]);
    f.liststatus = i;
    f.kinds = {'1', '0', 'Y', 'N', ' '};
    empty280 += testing::UserImage280(f);
    f.call = "DL" + std::to_string(i % 10) + "ABC";
    f.name = "Operator";
    f.ucount = "1";
    f.mybbs = "DB0ABC";
    std::string image = testing::UserImage3(f);
    users3 += image;
    image[0] = 9;    // USERCALL length 9
    image[46] = 30;  // MYBBS length 30
    if (i < 3) long_users += image;
  }
  testing::MsgFields sparse;
  sparse.num = 10;
  sparse.type = "P";
  sparse.to = "DL1ABC";
  struct Case {
    const char* what;
    const char* program;
    std::map<std::string, std::string> files;
    int status;
    std::string refusal;  // the start of the one line on standard error, for 65
  };
  const std::vector<Case> cases = {
      {"ANSI titles and TABs", MSGDATE_BIN, {{"bbs.msg", ansi}}, 0, ""},
      {"USERCALL length 9, MYBBS length 30", USERZIP_BIN, {{"user.fil", long_users}}, 0, ""},
      {"a TAB in every entry", FWDCONV_BIN,
       {{"bbs.msg", testing::MsgImage280(sparse) + testing::MsgImage280(sparse)},
        {"ALPHA.FWD", std::string(1, '\x13') + "$C    DL1ABC\tDB0XYZ" + std::string(61, '\0')}},
       0, ""},
      {"a sparse header and one byte", CONV3_BIN,
       {{"bbs.msg", testing::MsgImage280(sparse) + "x"}, {"user.fil", ""}}, 100, ""},
      {"161 zero bytes", MSGDATE_BIN, {{"bbs.msg", std::string(161, '\0')}}, 100, ""},
      {"96 2.80 users with empty texts", USERZIP_BIN, {{"user.fil", empty280}}, 65,
       "userzip: user.fil holds 2.80 user records (USERREC280): run conv3 first"},
      {"3.xx users as a forward queue", FWDCONV_BIN,
       {{"bbs.msg", testing::MsgImage280(sparse) + testing::MsgImage280(sparse)}, {"ALPHA.FWD", users3}}, 65,
       "fwdconv: ALPHA.FWD holds 3.xx user records (USERREC): it is no 2.50 forward queue file. Nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, contents] : c.files) dir.Write(name, contents);
    const auto before = Snapshot(dir);
    const ProcessResult run = RunProcess(c.program, {}, dir.path(), "Y");
    if (c.status == 65) {
      ExpectRefusal(run, before, dir, c.refusal, "Nothing was changed.");
    } else {
      EXPECT_EQ(run.status, c.status) << run.output << run.errors;
      EXPECT_EQ(run.errors.find("Nothing was changed."), std::string::npos) << run.errors;
    }
  }
}

// A conv3 run stopped between its two replacements leaves bbs.msg converted
// and user.fil not; the rerun converts user.fil alone, and the end is that of
// an uninterrupted run.
TEST(SysopMistakes, Conv3CutOffBetweenItsReplacementsIsFinishedByTheRerun) {
  TempDir whole, cut;
  Generate(whole, {"msg280=3000", "user280=365"});
  Generate(cut, {"msg280=3000", "user280=365"});
  const std::string old_users = cut.Read("user.fil");
  ASSERT_EQ(RunProcess(CONV3_BIN, {}, whole.path(), "Y").status, 0);
  // As the cut-off run left it: bbs.msg converted, the old one kept.
  cut.Write("bbs.msg.v280", cut.Read("bbs.msg"));
  cut.Write("bbs.msg", whole.Read("bbs.msg"));

  const ProcessResult rerun = RunProcess(CONV3_BIN, {}, cut.path(), "Y");
  EXPECT_EQ(rerun.status, 0) << rerun.output << rerun.errors;
  EXPECT_NE(rerun.errors.find("only user.fil is converted"), std::string::npos) << rerun.errors;
  EXPECT_TRUE(Snapshot(cut) == Snapshot(whole));
  EXPECT_NE(cut.Read("user.fil"), old_users);
}

TEST(SysopMistakes, ArgumentsOtherThanTheFewKnownOnesChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stderr;
  };
  const std::vector<Case> cases = {
      {{"-h"}, 0, false},      {{"--help"}, 0, false},     {{"--version"}, 0, false},
      {{"--hlep"}, 64, true},  {{"-x"}, 64, true},         {{"--force", "--force"}, 64, true},
      {{"user.fil"}, 64, true}, {{"--help", "--version"}, 64, true},
  };
  const char* const programs[] = {MSGDATE_BIN, USERZIP_BIN, CONV3_BIN, FWDCONV_BIN, NEWMAILDIR_BIN};
  for (const char* program : programs) {
    TempDir dir;
    Generate(dir, {"msg=40", "user=30", "fwd=20"});
    const auto before = Snapshot(dir);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.args.front());
      const ProcessResult run = RunProcess(program, c.args, dir.path(), "Y");
      EXPECT_EQ(run.status, c.status) << run.output << run.errors;
      const std::string& usage = c.usage_on_stderr ? run.errors : run.output;
      if (c.args.front() != "--version" || c.status != 0) {
        EXPECT_NE(usage.find("Usage: "), std::string::npos) << usage;
      }
      if (c.usage_on_stderr) {
        EXPECT_EQ(run.output, "");
      }
      EXPECT_TRUE(Snapshot(dir) == before) << "the directory changed";
    }
  }
}

}  // namespace
}  // namespace bbs
