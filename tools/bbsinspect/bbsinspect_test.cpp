// In-process tests of the inspector: failed arguments, usage errors, the
// verdict limited by the file name, the guard lines, the JSON it writes, and
// that it never asks the file system for anything but reading.
#include "tools/bbsinspect/bbsinspect.h"

#include <gtest/gtest.h>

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

Outcome Inspect(MemFileSystem& fs, std::vector<std::string> args) {
  ScriptedConsole console;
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
  const std::set<FsOpKind> reading = {FsOpKind::kOpen, FsOpKind::kRead, FsOpKind::kSize, FsOpKind::kClose};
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
                                                  "bbsinspect: areas: is a directory",
                                                  "bbsinspect: nodir/x: no such directory (DOS error 3)"}));
  EXPECT_TRUE(Has(run.out, "bbs.msg: 624 bytes\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "user.fil: 288 bytes\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "missing")) << run.out;
  EXPECT_EQ(Inspect(fs, {"areas", "missing.fil"}).status, 5);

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
      {{}, "bbsinspect: no file named"},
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
// give JSON that parses, and the values come back as Latin-1 code points.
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
  std::string latin1;
  for (char c : title) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      latin1.push_back(c);
    } else {
      latin1.push_back(static_cast<char>(0xC0 | b >> 6));
      latin1.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  EXPECT_EQ((*json)["MSGTITLE"].text, latin1);
  // The reader itself must refuse what is not JSON, or the checks above prove nothing.
  for (const char* bad : {"{\"a\":1,}", "{\"a\":\"\x01\"}", "[1 2]", "{\"a\":01}", "{\"a\":\"\xff\"}", "{\"a\"}", ""})
    EXPECT_FALSE(JsonReader::Parse(bad)) << bad;
}

}  // namespace
}  // namespace bbs::inspect
