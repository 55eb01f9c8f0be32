// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// End-to-end tests of the real bbsinspect on files that the suite's own
// converters wrote: a 2.80 directory is carried to the newest layouts by
// fwdconv, conv3, msgdate and userzip, newmaildir starts a message base, and
// bbsinspect must name the layout of every file on the way; failed arguments
// go to standard error while the rest are inspected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "datafiles/fwdrec.h"
#include "datafiles/test_images.h"
#include "tools/bbsinspect/json_check.h"

namespace bbs {
namespace {

using testing::Json;
using testing::JsonReader;
using testing::MsgFields;
using testing::RunProcess;
using testing::TempDir;
using testing::UserFields;

constexpr int kHeaders = 26;  // 26 x 162 bytes is also 27 x 156 and 52 x 81

std::string Headers280() {
  std::string file;
  for (int i = 0; i < kHeaders; ++i) {
    MsgFields f;
    f.num = 10 * (i + 1);
    f.type = i % 3 ? "P" : "B";
    f.status = "N";
    f.length = 1000 + i;
    f.to = i % 3 ? "DL" + std::to_string(i) + "AB" : "ALL";
    f.bbs = "DB0ABC";
    f.from = "DK9XYZ";
    f.time = "08:15";
    f.date = i % 2 ? "24.12" : "1/3";  // short dates, for msgdate to lengthen
    f.title = "Message " + std::to_string(i) + " about antennas";
    f.tag = i % 4 ? "" : "#TAG-OF-20-CHARS-X#";
    f.byte = static_cast<std::uint8_t>(i);
    file += testing::MsgImage280(f);
  }
  return file;
}

std::string Users280() {
  std::string file;
  for (int i = 0; i < 5; ++i) {
    UserFields f;
    f.call = "DL" + std::to_string(i) + "XYZ";
    f.name = "Operator " + std::to_string(i);
    f.type = static_cast<std::uint8_t>('A' + i);
    f.mybbs = "DB0ABC";
    f.liststatus = i - 2;
    f.time = "12:00";
    f.date = "01.02.93";
    for (int k = 0; k < 5; ++k) f.kinds[k] = static_cast<std::uint8_t>(k * 60);
    file += testing::UserImage280(f);
  }
  return file;
}

std::string Queue250(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) {
    FWDREC250 entry;
    entry.FWDLINE.Assign(line);
    FWDREC250::Image image{};
    entry.Encode(image.data());
    file.append(image.begin(), image.end());
  }
  return file;
}

struct Inspection {
  int status = -1;
  std::string text;  // the text report
  Json summary;      // the JSON summary line
  std::vector<Json> records;
};

// Characters in a line of UTF-8.
std::size_t Columns(std::string_view line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Every text line fits 80 columns when standard output is no terminal.
void ExpectFits80(const std::string& text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    EXPECT_LE(Columns(text.substr(start, end - start)), 79u) << text.substr(start, end - start);
    start = end + 1;
  }
}

// The report with each line that was fitted to the screen whole again: a
// line indented deeper than the one it follows goes on that one.
std::string Unfolded(const std::string& text) {
  std::string out;
  std::size_t indent = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t own = std::min(line.find_first_not_of(' '), line.size());
    if (!out.empty() && own > indent && own < line.size()) {
      out.back() = ' ';
      out += line.substr(own) + "\n";
    } else {
      indent = own;
      out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

// Runs bbsinspect twice on one file, for the text report and for the JSON
// Lines with the records; every JSON line must parse, every text line fit 80
// columns. The text comes unfolded.
Inspection Inspect(const TempDir& dir, const std::string& file) {
  Inspection result;
  const auto text = RunProcess(BBSINSPECT_BIN, {file}, dir.path());
  result.status = text.status;
  ExpectFits80(text.output);
  result.text = Unfolded(text.output);
  const auto json = RunProcess(BBSINSPECT_BIN, {"--json", "--dump", file}, dir.path());
  EXPECT_EQ(json.status, 0) << json.output;
  std::size_t start = 0;
  bool first = true;
  while (start < json.output.size()) {
    const std::size_t end = json.output.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "last JSON line without its line end";
    const std::string line = json.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto value = JsonReader::Parse(line);
    EXPECT_TRUE(value && value->kind == Json::kObject) << "not a JSON object: " << line;
    if (value) {
      if (first) {
        result.summary = *value;
      } else if (value->has("record")) {
        result.records.push_back(*value);
      }
    }
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string Likely(const Inspection& i) {
  return i.summary["likely"].kind == Json::kString ? i.summary["likely"].text : "(none)";
}

void ExpectLayout(const TempDir& dir, const std::string& file, const std::string& layout, std::size_t records) {
  SCOPED_TRACE(file + " as " + layout);
  const Inspection i = Inspect(dir, file);
  EXPECT_EQ(i.status, 0);
  EXPECT_NE(i.text.find("Most likely: " + layout + " ("), std::string::npos) << i.text;
  EXPECT_EQ(Likely(i), layout);
  EXPECT_EQ(i.records.size(), records);
  for (const Json& r : i.records) EXPECT_TRUE(r["faults"].items.empty()) << file;
}

void RunTool(const char* program, const TempDir& dir, std::string_view input = "") {
  const auto r = RunProcess(program, {}, dir.path(), input);
  ASSERT_EQ(r.status, 0) << program << ": " << r.output;
}

TEST(BbsinspectE2e, NamesEveryLayoutThatTheConvertersWrite) {
  TempDir dir;
  dir.Write("bbs.msg", Headers280());
  dir.Write("user.fil", Users280());
  dir.Write("ALPHA.FWD", Queue250({"    10 DL1AB @ DB0ABC", "    30 ALL @ WW", "   999 gone", "000260 last"}));

  ExpectLayout(dir, "bbs.msg", "MSGREC280", kHeaders);
  ExpectLayout(dir, "user.fil", "USERREC280", 5);
  ExpectLayout(dir, "ALPHA.FWD", "FWDREC250", 4);

  RunTool(FWDCONV_BIN, dir, "Y");
  ExpectLayout(dir, "ALPHA.fwd", "FWDREC", 3);
  ExpectLayout(dir, "ALPHA.OLD", "FWDREC250", 4);

  RunTool(CONV3_BIN, dir, "Y");
  ExpectLayout(dir, "bbs.msg", "MSGREC", kHeaders);
  ExpectLayout(dir, "user.fil", "USERREC", 5);

  RunTool(MSGDATE_BIN, dir);
  ExpectLayout(dir, "bbs.msg", "MSGREC", kHeaders);

  RunTool(USERZIP_BIN, dir);
  ExpectLayout(dir, "user.fil", "USER_REC", 5);

  TempDir second;
  std::filesystem::create_directory(second / "mail");
  RunTool(NEWMAILDIR_BIN, second, "1000\nmail/\n");
  ExpectLayout(second, "bbs.msg", "MSGREC", 2);
}

// The records as the dump shows them, after a whole conversion: the values
// are the converters' output, field by field.
TEST(BbsinspectE2e, DumpShowsTheConvertedFieldsByName) {
  TempDir dir;
  dir.Write("bbs.msg", Headers280());
  dir.Write("user.fil", Users280());
  RunTool(CONV3_BIN, dir, "Y");
  RunTool(USERZIP_BIN, dir);

  const Inspection msg = Inspect(dir, "BBS.MSG");
  ASSERT_EQ(msg.records.size(), static_cast<std::size_t>(kHeaders));
  EXPECT_EQ(msg.records[0]["MSGNUM"].number, 10);
  EXPECT_EQ(msg.records[0]["MSGTAG"].text, "#TAG-OF-20-C");  // cut to 12 by conv3
  EXPECT_EQ(msg.records[25]["MSGNUM"].number, 260);
  EXPECT_EQ(msg.records[25]["MSGTITLE"].text, "Message 25 about antennas");
  EXPECT_EQ(msg.records[1]["MSGBBS"].text, "DB0ABC");

  const Inspection users = Inspect(dir, "user.fil");
  ASSERT_EQ(users.records.size(), 5u);
  EXPECT_EQ(users.records[0]["LISTSTATUS"].number, -2);
  EXPECT_EQ(users.records[4]["USERCALL"].text, "DL4XYZ");
  EXPECT_EQ(users.records[4]["UCOUNT"].text, "1");
  EXPECT_EQ(users.records[4]["ZIP"].text, " ");
  EXPECT_EQ(users.records[4]["USERKIND5"].text, "\xe2\x89\xa1");  // byte 240 of code page 437, U+2261

  // USER_REC's table is wider than 80 columns: a block of fields a record.
  const auto dump = RunProcess(BBSINSPECT_BIN, {"--dump", "user.fil"}, dir.path());
  ASSERT_EQ(dump.status, 0);
  ExpectFits80(dump.output);
  const std::size_t start = dump.output.find("Records as USER_REC (user record with ZIP, 109 bytes):\nrecord 0\n");
  ASSERT_NE(start, std::string::npos) << dump.output;
  const std::string blocks = dump.output.substr(start);
  std::size_t records = 0;
  for (std::size_t at = blocks.find("\nrecord "); at != std::string::npos; at = blocks.find("\nrecord ", at + 1))
    ++records;
  EXPECT_EQ(records, 5u) << blocks;
  EXPECT_NE(blocks.find("\nrecord 4\n  USERCALL=\"DL4XYZ\"  USERNAME=\"Operator 4\""), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("USERKIND5=\"\xe2\x89\xa1\""), std::string::npos) << blocks;
}

TEST(BbsinspectE2e, SaysWhenTheSizeFitsSeveralLayoutsOrNone) {
  TempDir dir;
  dir.Write("bbs.msg", Headers280());
  dir.Write("user.fil", Users280());
  RunTool(CONV3_BIN, dir, "Y");

  // 4212 bytes: 26 headers of 162, 27 of 156 and 52 forward entries of 81.
  // Named bbs.msg, only the header layouts are weighed; under another name, all.
  const Inspection named = Inspect(dir, "bbs.msg");
  EXPECT_NE(named.text.find("The size fits 2 layouts: MSGREC280, MSGREC.\n"), std::string::npos) << named.text;
  EXPECT_EQ(Likely(named), "MSGREC");
  EXPECT_EQ(named.summary["choice"].text, "only");
  EXPECT_NE(named.text.find("Guard of conv3 and fwdconv (reads MSGREC280): refuses it, bbs.msg holds 3.xx headers "
                            "(MSGREC).\n"),
            std::string::npos)
      << named.text;
  dir.Write("copy.dat", dir.Read("bbs.msg"));
  const Inspection several = Inspect(dir, "copy.dat");
  EXPECT_NE(several.text.find("The size fits 3 layouts: MSGREC280, MSGREC, FWDREC250.\n"), std::string::npos)
      << several.text;
  EXPECT_EQ(Likely(several), "MSGREC");
  ASSERT_EQ(several.summary["contents_fit"].items.size(), 1u);

  // The converted file cut short: its size fits nothing, its whole records still tell.
  const std::string whole = dir.Read("bbs.msg");
  dir.Write("cut.msg", whole + "12345");
  const Inspection cut = Inspect(dir, "cut.msg");
  EXPECT_NE(cut.text.find("The size fits no layout: 4217 bytes are no whole number of records of any of them.\n"),
            std::string::npos)
      << cut.text;
  EXPECT_NE(cut.text.find("Most likely: MSGREC (message header, BBS 3.xx, 162 bytes), 26 whole records and a "
                          "partial tail of 5 bytes"),
            std::string::npos)
      << cut.text;
  EXPECT_EQ(cut.summary["size_fits"].items.size(), 0u);

  // An empty file fits every layout, and nothing tells them apart.
  dir.Write("empty.fil", "");
  const Inspection empty = Inspect(dir, "empty.fil");
  EXPECT_NE(empty.text.find("The file is empty: its size fits every layout"), std::string::npos) << empty.text;
  EXPECT_NE(empty.text.find("Most likely: cannot tell.\n"), std::string::npos) << empty.text;
  EXPECT_EQ(empty.summary["size_fits"].items.size(), 7u);
  EXPECT_EQ(empty.summary["likely"].kind, Json::kNull);

  // A second conv3 run would be refused; userzip is the next step.
  const Inspection user = Inspect(dir, "USER.FIL");
  EXPECT_NE(user.text.find("Note: read by userzip, which converts it to USER_REC.\n"
                           "Guard of conv3 (reads USERREC280): refuses it, USER.FIL holds 3.xx user records (USERREC).\n"
                           "Guard of userzip (reads USERREC): converts it.\n"),
            std::string::npos)
      << user.text;
}

TEST(BbsinspectE2e, ReadOnlyFilesAreReadAndNothingChanges) {
  TempDir dir;
  const auto path = dir.Write("user.fil", Users280());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto before = std::filesystem::last_write_time(path);
  const auto r = RunProcess(BBSINSPECT_BIN, {"--dump", "--json", "USER.FIL"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(dir.Read("user.fil"), Users280());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"user.fil"});
}

// A missing file among the arguments, and in JSON a directory, is named on
// standard error (in text a directory gets its upgrade report); the other
// files are still inspected, and the status says it failed.
TEST(BbsinspectE2e, FailedArgumentsOnStandardError) {
  TempDir dir;
  dir.Write("user.fil", Users280());
  std::filesystem::create_directory(dir / "areas");
  const auto text = RunProcess(BBSINSPECT_BIN, {"areas", "user.fil", "bbs.msg"}, dir.path());
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.errors, "bbsinspect: bbs.msg: no such file (DOS error 2)\n");
  EXPECT_NE(text.output.find("Directory areas:\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Most likely: USERREC280 (user record, BBS 2.80, 73 bytes), 5 records.\n"),
            std::string::npos)
      << text.output;

  const auto json = RunProcess(BBSINSPECT_BIN, {"--json", "--dump", "bbs.msg", "user.fil", "areas"}, dir.path());
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.errors, "bbsinspect: bbs.msg: no such file (DOS error 2)\nbbsinspect: areas: is a directory\n");
  std::size_t lines = 0;
  for (std::size_t start = 0; start < json.output.size(); ++lines) {
    const std::size_t end = json.output.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(JsonReader::Parse(json.output.substr(start, end - start))) << json.output.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(lines, 6u);  // the report and the five users

  const auto usage = RunProcess(BBSINSPECT_BIN, {"--bogus", "user.fil"}, dir.path());
  EXPECT_EQ(usage.status, 64);
  EXPECT_EQ(usage.output, "");
  EXPECT_EQ(usage.errors.rfind("bbsinspect: unknown option --bogus\nUsage: bbsinspect", 0), 0u) << usage.errors;
  const auto none = RunProcess(BBSINSPECT_BIN, {}, dir.path());
  EXPECT_EQ(none.status, 64);
  EXPECT_EQ(none.output, "");
  EXPECT_EQ(none.errors.rfind("Usage: bbsinspect", 0), 0u) << none.errors;
  const auto help = RunProcess(BBSINSPECT_BIN, {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: bbsinspect", 0), 0u);
}

}  // namespace
}  // namespace bbs
