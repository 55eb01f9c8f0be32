// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// In-process tests of the inspector: failed arguments, usage errors, the
// verdict limited by the file name, the guard lines, the JSON it writes, and
// that it never asks the file system for anything but reading.
#include "tools/bbsinspect/bbsinspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "datafiles/layouts.h"
#include "datafiles/msgconv.h"
#include "datafiles/test_images.h"
#include "tools/bbsinspect/json_check.h"
#include "tools/bbsinspect/record_view.h"

namespace bbs::inspect {
namespace {

using testing::Json;
using testing::JsonReader;
using testing::MsgFields;

std::string Msg162(std::int32_t number, std::string_view title) {
  MsgFields f;
  f.num = number;
  f.type = "P";
  f.status = "N";
  f.to = "DL1ABC";
  f.bbs = "DB0ABC";
  f.from = "DK9XY";
  f.time = "12:00";
  f.date = "24.12.93";
  f.title = std::string(title);
  return testing::MsgImage3(f);
}

std::string Headers280(int n) {
  std::string file;
  for (int i = 0; i < n; ++i) {
    MsgFields f;
    f.num = 10 * (i + 1);
    f.type = "B";
    f.status = "N";
    f.to = "ALL";
    f.bbs = "DB0ABC";
    f.from = "DK9XYZ";
    f.time = "08:15";
    f.date = "24.12";
    f.title = "Message " + std::to_string(i) + " about antennas";
    file += testing::MsgImage280(f);
  }
  return file;
}

std::string Converted(const std::string& old) {
  std::string file;
  for (std::size_t i = 0; i + 156 <= old.size(); i += 156) {
    std::uint8_t m[162];
    CONVMSG280(reinterpret_cast<const std::uint8_t*>(old.data()) + i, m);
    file.append(reinterpret_cast<const char*>(m), 162);
  }
  return file;
}

std::string Queue(int n) {
  std::string file;
  for (int i = 0; i < n; ++i) {
    std::string line(81, '\0');
    testing::PutField(line, 0, "  " + std::to_string(1000 + i) + " DL1ABC @ DB0XYZ.#BAY.DEU.EU");
    file += line;
  }
  return file;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::vector<std::string> errors;
};

// On a wide terminal, so that every line comes whole; the fitting to the
// screen has tests of its own.
Outcome Inspect(MemFileSystem& fs, std::vector<std::string> args, int columns = 1000) {
  ScriptedConsole console;
  console.set_output_columns(columns);
  Platform platform{&fs, &console, nullptr, nullptr};
  Outcome run;
  run.status = RunBbsinspect(platform, Params(std::move(args)),
                             [&](std::string_view line) { run.errors.emplace_back(line); });
  run.out = console.output();
  return run;
}

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(BbsinspectRun, OpensForReadingOnlyAndWritesNothing) {
  MemFileSystem fs;
  std::string contents = Msg162(1, "one") + Msg162(2, "two") + "tail";
  fs.AddFile("bbs.msg", contents);
  fs.SetReadOnly("bbs.msg", true);
  EXPECT_EQ(Inspect(fs, {"--dump", "--json", "BBS.MSG"}).status, 0);
  EXPECT_EQ(Inspect(fs, {"--layout=FWDREC", "bbs.msg"}).status, 0);
  // A search tells a directory from a file.
  const std::set<FsOpKind> reading = {FsOpKind::kOpen, FsOpKind::kRead, FsOpKind::kSize, FsOpKind::kClose,
                                      FsOpKind::kFind};
  ASSERT_FALSE(fs.log().empty());
  for (const FsOp& op : fs.log()) EXPECT_TRUE(reading.count(op.kind)) << FsOpName(op.kind) << " " << op.path;
  EXPECT_EQ(fs.Contents("bbs.msg"), contents);
  EXPECT_EQ(fs.List(), std::vector<std::string>{"bbs.msg"});
  EXPECT_TRUE(Has(Inspect(fs, {"--dump", "--json", "bbs.msg"}).out, "\"tail\":4"));
}

// Each failed argument is named on standard error with the reason; the
// others are still inspected, and the status is the first failure's.
TEST(BbsinspectRun, FailedArgumentsAreReportedAndTheRestInspected) {
  MemFileSystem fs;
  fs.AddFile("user.fil", std::string(96 * 3, 'x'));
  fs.AddFile("bbs.msg", Headers280(4));
  fs.AddDirectory("areas");
  Outcome run = Inspect(fs, {"missing.fil", "bbs.msg", "areas", "nodir/x", "user.fil"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, (std::vector<std::string>{"bbsinspect: missing.fil: no such file (DOS error 2)",
                                                  "bbsinspect: nodir/x: no such directory (DOS error 3)"}));
  // A directory is a BBS directory, and gets the upgrade report.
  EXPECT_TRUE(Has(run.out, "Directory areas:\n  bbs.msg: not here; backups: none\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "bbs.msg: 624 bytes\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "user.fil: 288 bytes\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "missing")) << run.out;
  EXPECT_EQ(Inspect(fs, {"areas", "missing.fil"}).status, 2);
  EXPECT_EQ(Inspect(fs, {"--json", "areas", "missing.fil"}).status, 5);  // in JSON a directory is no file

  // A read that fails: reported, and the status is its error.
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kRead && op.path == "user.fil" ? 100 : 0; });
  run = Inspect(fs, {"user.fil", "bbs.msg"});
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.errors, std::vector<std::string>{"bbsinspect: user.fil: read error (DOS error 100)"});
  EXPECT_TRUE(Has(run.out, "bbs.msg: 624 bytes\n")) << run.out;
}

// With --json, standard output holds JSON lines only, whatever fails.
TEST(BbsinspectRun, JsonOutputIsJsonOnly) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", Headers280(3) + "cut");
  fs.AddDirectory("dir");
  const Outcome run = Inspect(fs, {"--json", "--dump", "dir", "bbs.msg", "gone", "--layout=FWDREC"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.errors.size(), 2u);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < run.out.size();) {
    const std::size_t end = run.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << run.out;
    const auto json = JsonReader::Parse(run.out.substr(start, end - start));
    EXPECT_TRUE(json && json->kind == Json::kObject) << run.out.substr(start, end - start);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 1u + 42u + 1u);  // the report, the entries, the tail
}

TEST(BbsinspectRun, UsageErrorsEndWith64) {
  MemFileSystem fs;
  struct Case {
    std::vector<std::string> args;
    std::string first_error;
  };
  const std::vector<Case> cases = {
      {{"--dump"}, "bbsinspect: no file named"},
      {{"--frobnicate", "x"}, "bbsinspect: unknown option --frobnicate"},
      {{"--layout=MSGREC999", "x"},
       "bbsinspect: no layout is named MSGREC999; the layouts are MSGREC280, MSGREC, USERREC280, USERREC, USER_REC, "
       "FWDREC250, FWDREC"},
      {{"x", "--layout"}, "bbsinspect: --layout needs a layout name"},
      {{"-h", "x"}, "bbsinspect: unknown option -h"},
  };
  for (const Case& c : cases) {
    const Outcome run = Inspect(fs, c.args);
    EXPECT_EQ(run.status, 64) << c.first_error;
    ASSERT_EQ(run.errors.size(), 2u) << c.first_error;
    EXPECT_EQ(run.errors[0], c.first_error);
    EXPECT_EQ(run.errors[1].rfind("Usage: bbsinspect", 0), 0u);
    EXPECT_EQ(run.out, "") << c.first_error;
  }
  // No argument at all: the usage alone.
  const Outcome none = Inspect(fs, {});
  EXPECT_EQ(none.status, 64);
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(none.errors[0].rfind("Usage: bbsinspect", 0), 0u);
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(fs.log().empty());
  const Outcome help = Inspect(fs, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: bbsinspect", 0), 0u);
}

// A name that says what a file is limits the verdict to its layouts: forward
// lines in a file named bbs.msg make a damaged header file, not a queue.
TEST(BbsinspectVerdict, TheNameLimitsTheLayoutsWeighed) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", Queue(52));  // 4,212 bytes, as 27 or 26 headers would be
  fs.AddFile("queue.dat", Queue(52));
  Outcome run = Inspect(fs, {"bbs.msg", "queue.dat"});
  EXPECT_EQ(run.status, 0);
  const std::string named = run.out.substr(0, run.out.find("queue.dat:"));
  const std::string unnamed = run.out.substr(run.out.find("queue.dat:"));
  EXPECT_TRUE(Has(named, "The name says a message header file: only its layouts are weighed here; a guard weighs all "
                         "seven.\n"))
      << named;
  EXPECT_FALSE(Has(named, "  FWDREC250 ")) << named;
  EXPECT_TRUE(Has(named, "Most likely: MSGREC280 (message header, BBS 2.80, 156 bytes), 27 records, but its records do "
                         "not read as it: 27 of 27 records read are faulty, the first at record 0: "))
      << named;
  // The guards weigh every layout: the queue lines are what the file holds.
  EXPECT_TRUE(Has(named, "Guard of conv3 and fwdconv (reads MSGREC280): refuses it, bbs.msg holds 2.50 forward entries "
                         "(FWDREC250).\n"))
      << named;
  EXPECT_TRUE(Has(unnamed, "Most likely: FWDREC250 (forward entry, BBS 2.50, 81 bytes), 52 records")) << unnamed;
  EXPECT_FALSE(Has(unnamed, "Guard")) << unnamed;

  // Headers with one record overwritten by text stay headers.
  std::string damaged = Headers280(30);
  damaged.replace(156 * 4, 156, Queue(2).substr(0, 156));
  fs.AddFile("BBS.MSG", damaged);
  run = Inspect(fs, {"--json", "bbs.msg"});
  const auto json = JsonReader::Parse(run.out.substr(0, run.out.find('\n')));
  ASSERT_TRUE(json) << run.out;
  EXPECT_EQ((*json)["family"].text, "message");
  EXPECT_EQ((*json)["likely"].text, "MSGREC280");
  EXPECT_EQ((*json)["layouts"].items.size(), 2u);
}

TEST(BbsinspectVerdict, GuardLinesForTheConvertersInputs) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", Converted(Headers280(26)));
  fs.AddFile("ALPHA.FWD", Queue(3));
  fs.AddFile("msg.bak", Headers280(2));
  const Outcome run = Inspect(fs, {"bbs.msg", "alpha.fwd", "msg.bak"});
  EXPECT_TRUE(Has(run.out,
                  "Most likely: MSGREC (message header, BBS 3.xx, 162 bytes), 26 records.\n"
                  "Note: read by msgdate.\n"
                  "Guard of conv3 and fwdconv (reads MSGREC280): refuses it, bbs.msg holds 3.xx headers (MSGREC).\n"
                  "Guard of msgdate (reads MSGREC): converts it.\n"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "Guard of fwdconv (reads FWDREC250): converts it.\n")) << run.out;
  const std::string scratch = run.out.substr(run.out.find("msg.bak:"));
  EXPECT_FALSE(Has(scratch, "Guard")) << scratch;

  const Outcome json = Inspect(fs, {"--json", "bbs.msg"});
  const auto report = JsonReader::Parse(json.out.substr(0, json.out.find('\n')));
  ASSERT_TRUE(report) << json.out;
  const Json& guards = (*report)["guards"];
  ASSERT_EQ(guards.items.size(), 2u);
  EXPECT_EQ(guards.items[0]["input"].text, "MSGREC280");
  EXPECT_TRUE(guards.items[0]["refuse"].boolean);
  EXPECT_EQ(guards.items[0]["found"].text, "MSGREC");
  EXPECT_EQ(guards.items[0]["reason"].text, "holds 3.xx headers (MSGREC)");
  EXPECT_FALSE(guards.items[1]["refuse"].boolean);
  EXPECT_EQ(guards.items[1]["reason"].kind, Json::kNull);
}

// 96 2.80 users with empty texts are also 73 3.xx records: the guard of
// userzip refuses them, and the report says so without contradicting itself
// or giving an empty fault; odd but valid headers are converted, and said to be.
TEST(BbsinspectVerdict, GuardLinesAreTheConvertersJudgement) {
  std::string users;
  for (int i = 0; i < 96; ++i) {
    testing::UserFields f;
    f.type = static_cast<std::uint8_t>("UPS"[i % 3]);
    f.liststatus = i;
    f.kinds = {'1', '0', 'Y', 'N', ' '};
    users += testing::UserImage280(f);
  }
  std::string odd;
  for (int i = 0; i < 3; ++i) {
    std::string image = Msg162(100 + i, "\x1b[1;31mURGENT\x1b[0m");
    image[148] = 3;
    image.replace(149, 3, "A\tB");
    odd += image;
  }
  MemFileSystem fs;
  fs.AddFile("user.fil", users);
  fs.AddFile("bbs.msg", odd);
  const Outcome run = Inspect(fs, {"user.fil", "bbs.msg"});
  const std::string user = run.out.substr(0, run.out.find("bbs.msg:"));
  const std::string msg = run.out.substr(run.out.find("bbs.msg:"));
  EXPECT_TRUE(Has(user, "Most likely: USERREC280 (user record, BBS 2.80, 73 bytes), 96 records")) << user;
  EXPECT_TRUE(Has(user, "Note: read by conv3, which converts it to USERREC.\n"
                        "Guard of conv3 (reads USERREC280): converts it.\n"
                        "Guard of userzip (reads USERREC): refuses it, user.fil holds 2.80 user records (USERREC280).\n"))
      << user;
  EXPECT_FALSE(Has(run.out, ": .")) << run.out;
  EXPECT_TRUE(Has(msg, "Guard of msgdate (reads MSGREC): converts it.\n")) << msg;
}

// Code page bytes, quotes, backslashes and control bytes in a record still
// give JSON that parses, and each byte comes back as one character: control
// bytes and ASCII as themselves, the code page's upper half as others.
TEST(BbsinspectJson, RecordLinesParseWhateverTheBytes) {
  std::string title;
  for (int b = 0; b < 80; ++b) title.push_back(static_cast<char>(b * 37 % 256));
  const std::string image = Msg162(4711, title);
  const std::string line = JsonRecord(layouts::kMSGREC, "dir/b\xc3\xa4r\x01.msg", 3,
                                      reinterpret_cast<const std::uint8_t*>(image.data()), {"a \"fault\""});
  const auto json = JsonReader::Parse(line);
  ASSERT_TRUE(json) << line;
  EXPECT_EQ((*json)["MSGNUM"].number, 4711);
  EXPECT_EQ((*json)["record"].number, 3);
  EXPECT_EQ((*json)["layout"].text, "MSGREC");
  EXPECT_EQ((*json)["file"].text, "dir/b\xc3\xa4r\x01.msg");
  EXPECT_EQ((*json)["faults"].items.at(0).text, "a \"fault\"");
  const std::string& text = (*json)["MSGTITLE"].text;
  std::size_t at = 0;
  for (char c : title) {
    ASSERT_LT(at, text.size());
    const auto b = static_cast<unsigned char>(c);
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (b < 0x80) {
      EXPECT_EQ(text.substr(at, length), std::string(1, c)) << "byte " << int{b};
    } else {
      EXPECT_GT(length, 1u) << "byte " << int{b};
    }
    at += length;
  }
  EXPECT_EQ(at, text.size());
  // The reader itself must refuse what is not JSON, or the checks above prove nothing.
  for (const char* bad : {"{\"a\":1,}", "{\"a\":\"\x01\"}", "[1 2]", "{\"a\":01}", "{\"a\":\"\xff\"}", "{\"a\"}", ""})
    EXPECT_FALSE(JsonReader::Parse(bad)) << bad;
}

// The BBS's texts are code page 437: umlauts and box drawing show as such,
// and only control bytes, quotes and backslashes are escaped.
TEST(BbsinspectText, CodePage437IsDecodedAndControlBytesStayEscaped) {
  const struct {
    const char* bytes;
    const char* table;
    const char* json;
  } cases[] = {
      {"M\x81ller \x84\x94\xE1", "\"M\xC3\xBCller \xC3\xA4\xC3\xB6\xC3\x9F\"", "\"M\xC3\xBCller \xC3\xA4\xC3\xB6\xC3\x9F\""},
      {"\xC9\xCD\xBB\xB3", "\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x94\x82\"",
       "\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x94\x82\""},
      {"a\x01" "b\x7F\x1A", "\"a\\x01b\\x7F\\x1A\"", "\"a\\u0001b\\u007F\\u001A\""},
      {"\"q\\\xFF", "\"\\\"q\\\\\xC2\xA0\"", "\"\\\"q\\\\\xC2\xA0\""},
      {"", "\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteForTable(c.bytes), c.table) << c.bytes;
    EXPECT_EQ(JsonString(c.bytes), c.json) << c.bytes;
    EXPECT_TRUE(JsonReader::Parse(std::string("{\"a\":") + JsonString(c.bytes) + "}")) << c.bytes;
  }
  // A file name is UTF-8 already, and stays so.
  EXPECT_EQ(JsonString("b\xC3\xA4r.msg", true), "\"b\xC3\xA4r.msg\"");
}

TEST(BbsinspectText, FittedBreaksAtBlanksAndCutsOnlyWhatCannotBreak) {
  const struct {
    const char* line;
    std::size_t limit, hang;
    const char* fitted;
  } cases[] = {
      {"short", 10, 2, "short"},
      {"one two three four", 10, 2, "one two\n  three\n  four"},
      {"  indented text goes on", 12, 4, "  indented\n    text\n    goes on"},
      {"abcdefghijklmnop", 6, 2, "abcdef\n  ghij\n  klmn\n  op"},
      {"\xC3\xBC\xC3\xBC\xC3\xBC \xC3\xBC\xC3\xBC", 4, 0, "\xC3\xBC\xC3\xBC\xC3\xBC\n\xC3\xBC\xC3\xBC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fitted(c.line, c.limit, c.hang), c.fitted) << c.line;
}

std::size_t Widest(const std::string& text) {
  std::size_t widest = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    widest = std::max(widest, DisplayWidth(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return widest;
}

// Lines fit 80 columns where standard output is no terminal, and the
// terminal's width where it is one; the dump is a table only where it fits.
TEST(BbsinspectText, LinesFitTheScreen) {
  MemFileSystem fs;
  std::string damaged = Headers280(3);
  damaged[156 + 4] = 60;  // the length byte of record 1's MSGTYPE
  fs.AddFile("bbs.msg", damaged + "tail");
  fs.AddFile("b.fwd", Queue(2));
  const struct {
    int columns;
    std::size_t limit;
  } screens[] = {{0, 79}, {100, 99}, {20, 39}};
  for (const auto& screen : screens) {
    for (const char* file : {"bbs.msg", "b.fwd"}) {
      const Outcome run = Inspect(fs, {"--dump", file}, screen.columns);
      EXPECT_EQ(run.status, 0);
      EXPECT_LE(Widest(run.out), screen.limit) << screen.columns << " columns:\n" << run.out;
      EXPECT_TRUE(Has(run.out, "\nrecord 1: MSGTYPE length 60 above 1") || std::string(file) != "bbs.msg")
          << run.out;
    }
  }
  // Wide enough, the rows and the table are whole.
  const Outcome wide = Inspect(fs, {"--dump", "bbs.msg"});
  EXPECT_GT(Widest(wide.out), 99u);
  EXPECT_TRUE(Has(wide.out, "record       MSGNUM  MSGTYPE")) << wide.out;
  EXPECT_FALSE(Has(wide.out, "\nrecord 1")) << wide.out;
  // FWDREC250's table is 98 columns: a table on 100, blocks on 80.
  EXPECT_TRUE(Has(Inspect(fs, {"--dump", "b.fwd"}, 100).out, "record  FWDLINE"));
  EXPECT_TRUE(Has(Inspect(fs, {"--dump", "b.fwd"}, 0).out, "\nrecord 1\n  FWDLINE=\"  1001 DL1ABC @"));
  // JSON lines are never cut.
  EXPECT_GT(Widest(Inspect(fs, {"--json", "bbs.msg"}, 0).out), 79u);
}

}  // namespace
}  // namespace bbs::inspect
