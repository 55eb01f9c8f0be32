// In-process tests of the inspector: its field tables against the codecs of
// datafiles/, the contents test, the choice of a layout, the JSON it writes,
// and that it never asks the file system for anything but reading.
#include "tools/bbsinspect/bbsinspect.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "common/mem_file_system.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"
#include "tools/bbsinspect/json_check.h"
#include "tools/bbsinspect/layouts.h"

namespace bbs::inspect {
namespace {

using testing::Json;
using testing::JsonReader;

std::size_t FieldBytes(const FieldSpec& f) {
  switch (f.kind) {
    case FieldKind::kLong:
      return 4;
    case FieldKind::kString:
      return f.capacity + 1;
    default:
      return 1;
  }
}

// Every field as the table would show it, by name.
std::map<std::string, std::string> Shown(const Layout& layout, const std::uint8_t* image) {
  std::map<std::string, std::string> out;
  for (const FieldSpec& f : layout.fields) {
    switch (f.kind) {
      case FieldKind::kLong:
        out[std::string(f.name)] = std::to_string(LongAt(image, f));
        break;
      case FieldKind::kByte:
        out[std::string(f.name)] = std::to_string(image[f.offset]);
        break;
      case FieldKind::kChar:
        out[std::string(f.name)] = std::string(1, static_cast<char>(image[f.offset]));
        break;
      case FieldKind::kString:
        out[std::string(f.name)] = std::string(StringAt(image, f));
        break;
    }
  }
  return out;
}

TEST(BbsinspectLayouts, FieldsTileEveryRecordWithoutGaps) {
  ASSERT_EQ(AllLayouts().size(), 7u);
  for (const Layout& layout : AllLayouts()) {
    std::size_t next = 0;
    for (const FieldSpec& f : layout.fields) {
      EXPECT_EQ(f.offset, next) << layout.name << "." << f.name;
      next = f.offset + FieldBytes(f);
    }
    EXPECT_EQ(next, layout.record_size) << layout.name;
  }
}

// The inspector's offsets are its own table; the codecs are the project's
// other statement of the same layouts. A record with a distinct value in
// every field must read back the same through both.
TEST(BbsinspectLayouts, FieldTablesAgreeWithTheCodecs) {
  {
    MSGREC m;
    m.MSGNUM = 123456;
    m.MSGTYPE.Assign("T");
    m.MSGSTATUS.Assign("S");
    m.MSGLONG = -7;
    m.MSGTO.Assign("TOCALL");
    m.MSGBBS.Assign("DB0ABC.#BAY.DEU.EU.WORLD");
    m.MSGFROM.Assign("FROMCL");
    m.MSGTIME.Assign("12:34");
    m.MSGDATE.Assign("31/12/99");
    m.MSGTITLE.Assign("A title");
    m.MSGTAG.Assign("TAG-TWELVE-X");
    m.MSGBYTE = 201;
    MSGREC::Image image;
    m.Encode(image.data());
    const auto shown = Shown(*FindLayout("MSGREC"), image.data());
    const std::map<std::string, std::string> want = {
        {"MSGNUM", "123456"}, {"MSGTYPE", "T"},       {"MSGSTATUS", "S"},  {"MSGLONG", "-7"},
        {"MSGTO", "TOCALL"},  {"MSGBBS", "DB0ABC.#BAY.DEU.EU.WORLD"}, {"MSGFROM", "FROMCL"},
        {"MSGTIME", "12:34"}, {"MSGDATE", "31/12/99"}, {"MSGTITLE", "A title"}, {"MSGTAG", "TAG-TWELVE-X"},
        {"MSGBYTE", "201"}};
    EXPECT_EQ(shown, want);
  }
  {
    MSGREC280 m;
    m.MSGNUM = -99;
    m.MSGTYPE.Assign("B");
    m.MSGSTATUS.Assign("F");
    m.MSGLONG = 4000;
    m.MSGTO.Assign("ALL");
    m.MSGBBS.Assign("DB0XYZ");
    m.MSGFROM.Assign("DL1AA");
    m.MSGTIME.Assign("0815");
    m.MSGDATE.Assign("1/2/89");
    m.MSGTITLE.Assign("Title 280");
    m.MSGTAG.Assign("A TAG OF TWENTY CHARS");
    m.MSGBYTE = 9;
    MSGREC280::Image image;
    m.Encode(image.data());
    const auto shown = Shown(*FindLayout("MSGREC280"), image.data());
    const std::map<std::string, std::string> want = {
        {"MSGNUM", "-99"},       {"MSGTYPE", "B"},       {"MSGSTATUS", "F"},        {"MSGLONG", "4000"},
        {"MSGTO", "ALL"},        {"MSGBBS", "DB0XYZ"},   {"MSGFROM", "DL1AA"},      {"MSGTIME", "0815"},
        {"MSGDATE", "1/2/89"},   {"MSGTITLE", "Title 280"}, {"MSGTAG", "A TAG OF TWENTY CHARS"}, {"MSGBYTE", "9"}};
    EXPECT_EQ(shown, want);
  }
  const std::map<std::string, std::string> user_common = {
      {"USERCALL", "DL1ABC"}, {"USERNAME", "Hans Huber"}, {"USERTYPE", "U"},  {"LISTSTATUS", "-1"},
      {"LASTLOGINT", "23:59"}, {"LASTLOGIND", "01.02.93"}, {"USERKIND1", "1"}, {"USERKIND2", "2"},
      {"USERKIND3", "3"},      {"USERKIND4", "4"},          {"USERKIND5", "5"}};
  auto fill = [](auto& u) {
    u.USERCALL.Assign("DL1ABC");
    u.USERNAME.Assign("Hans Huber");
    u.USERTYPE = 'U';
    u.LISTSTATUS = -1;
    u.LASTLOGINT.Assign("23:59");
    u.LASTLOGIND.Assign("01.02.93");
    u.USERKIND1 = '1';
    u.USERKIND2 = '2';
    u.USERKIND3 = '3';
    u.USERKIND4 = '4';
    u.USERKIND5 = '5';
  };
  {
    USERREC280 u;
    fill(u);
    u.MYBBS.Assign("DB0HOM");
    USERREC280::Image image;
    u.Encode(image.data());
    auto want = user_common;
    want["MYBBS"] = "DB0HOM";
    EXPECT_EQ(Shown(*FindLayout("USERREC280"), image.data()), want);
  }
  {
    USERREC u;
    fill(u);
    u.UCOUNT.Assign("17");
    u.MYBBS.Assign("DB0HOM.#BAY.DEU.EU");
    USERREC::Image image;
    u.Encode(image.data());
    auto want = user_common;
    want["UCOUNT"] = "17";
    want["MYBBS"] = "DB0HOM.#BAY.DEU.EU";
    EXPECT_EQ(Shown(*FindLayout("USERREC"), image.data()), want);
  }
  {
    USER_REC u;
    fill(u);
    u.UCOUNT.Assign("1");
    u.MYBBS.Assign("DB0HOM");
    u.ZIP.Assign("D-80331");
    USER_REC::Image image;
    u.Encode(image.data());
    auto want = user_common;
    want["UCOUNT"] = "1";
    want["MYBBS"] = "DB0HOM";
    want["ZIP"] = "D-80331";
    EXPECT_EQ(Shown(*FindLayout("user_rec"), image.data()), want);
  }
  {
    FWDREC250 f;
    f.FWDLINE.Assign("  4711 DL1ABC @ DB0XYZ");
    FWDREC250::Image image;
    f.Encode(image.data());
    EXPECT_EQ(Shown(*FindLayout("FWDREC250"), image.data()),
              (std::map<std::string, std::string>{{"FWDLINE", "  4711 DL1ABC @ DB0XYZ"}}));
  }
  {
    FWDREC f;
    f.FWDINDEX = 65536 + 3;
    f.FWDTO.Assign("DL1ABC");
    FWDREC::Image image;
    f.Encode(image.data());
    EXPECT_EQ(Shown(*FindLayout("FWDREC"), image.data()),
              (std::map<std::string, std::string>{{"FWDINDEX", "65539"}, {"FWDTO", "DL1ABC"}}));
  }
}

std::vector<std::string> Faults(const Layout& layout, const std::vector<std::string>& images) {
  LayoutCheck check(layout);
  std::vector<std::string> faults;
  for (const std::string& image : images) check.Check(reinterpret_cast<const std::uint8_t*>(image.data()), &faults);
  return faults;
}

std::string Fwd11(std::int32_t index, std::string_view to, char fill = 0) {
  std::string image(11, fill);
  PutI32(reinterpret_cast<std::uint8_t*>(image.data()), index);
  image[4] = static_cast<char>(to.size());
  image.replace(5, to.size(), to);
  return image;
}

std::string Msg162(std::int32_t number, std::string_view title) {
  MSGREC m;
  m.MSGNUM = number;
  m.MSGTITLE.Assign(title);
  MSGREC::Image image;
  m.Encode(image.data());
  return std::string(image.begin(), image.end());
}

TEST(BbsinspectLayouts, ContentsTestNamesEachKindOfFault) {
  const Layout& fwd = *FindLayout("FWDREC");
  const Layout& msg = *FindLayout("MSGREC");
  struct Case {
    const char* what;
    const Layout* layout;
    std::vector<std::string> images;
    std::vector<std::string> faults;
  };
  std::string long_to = Fwd11(1, "ABCDEF");
  long_to[4] = 7;
  const std::vector<Case> cases = {
      {"clean", &fwd, {Fwd11(0, "DL1ABC"), Fwd11(9, " ")}, {}},
      {"bytes behind the value do not count", &fwd, {Fwd11(2, "A", '\x01')}, {}},
      {"length above the capacity", &fwd, {long_to}, {"FWDTO length 7 above 6"}},
      {"control byte in the value", &fwd, {Fwd11(3, "A\tB")}, {"FWDTO holds the control byte 0x09"}},
      {"DEL in the value", &fwd, {Fwd11(3, "A\x7f")}, {"FWDTO holds the control byte 0x7F"}},
      {"code page characters are text", &fwd, {Fwd11(3, "\x84\xe1")}, {}},
      {"negative record position", &fwd, {Fwd11(-1, "X")}, {"FWDINDEX -1 below 0"}},
      {"ascending numbers", &msg, {Msg162(-5, "a"), Msg162(0, "b"), Msg162(7, "c")}, {}},
      {"a repeated number", &msg, {Msg162(200, "a"), Msg162(200, "b")},
       {"MSGNUM 200 not above 200 of the record before"}},
      {"a number going down", &msg, {Msg162(10, "a"), Msg162(5, "b"), Msg162(6, "c")},
       {"MSGNUM 5 not above 10 of the record before"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Faults(*c.layout, c.images), c.faults) << c.what;

  LayoutCheck check(msg);
  std::vector<std::string> faults;
  for (const auto& image : {Msg162(1, "ok"), Msg162(2, "bell\a"), Msg162(1, "x")})
    check.Check(reinterpret_cast<const std::uint8_t*>(image.data()), &faults);
  EXPECT_EQ(check.records(), 3u);
  EXPECT_EQ(check.bad_records(), 2u);
  EXPECT_EQ(check.first_fault(), "record 1: MSGTITLE holds the control byte 0x07");
}

LayoutResult Result(std::string_view name, std::uint64_t records, std::uint64_t tail, bool checked,
                    std::uint64_t bad) {
  LayoutResult r;
  r.layout = FindLayout(name);
  r.records = records;
  r.tail = tail;
  r.size_fits = tail == 0;
  r.checked = checked;
  r.bad_records = bad;
  return r;
}

TEST(BbsinspectChoice, PicksByContentsThenNameThenShareOfFaults) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<LayoutResult> results;
    Choice choice;
    std::string likely;  // "" for none
  };
  const std::vector<Case> cases = {
      {"one layout's contents fit", "x.dat",
       {Result("MSGREC", 26, 0, true, 0), Result("MSGREC280", 27, 0, true, 27), Result("FWDREC250", 52, 0, true, 52)},
       Choice::kOnly, "MSGREC"},
      {"two fit, the name decides", "ALPHA.FWD",
       {Result("MSGREC", 2, 0, true, 0), Result("FWDREC250", 4, 0, true, 0)}, Choice::kByName, "FWDREC250"},
      {"two fit, the name is no help", "x.dat",
       {Result("MSGREC", 2, 0, true, 0), Result("FWDREC250", 4, 0, true, 0)}, Choice::kUndecided, ""},
      {"two of one family fit", "bbs.msg",
       {Result("MSGREC", 26, 0, true, 0), Result("MSGREC280", 27, 0, true, 0)}, Choice::kUndecided, ""},
      {"empty file", "bbs.msg", {Result("MSGREC", 0, 0, true, 0), Result("MSGREC280", 0, 0, true, 0)},
       Choice::kUndecided, ""},
      {"none fits: the smallest share of faulty records", "x.dat",
       {Result("MSGREC", 10, 0, true, 1), Result("FWDREC250", 20, 0, true, 19)}, Choice::kClosest, "MSGREC"},
      {"none fits, equal shares: the name breaks the tie", "user.fil",
       {Result("MSGREC", 10, 0, true, 5), Result("USERREC", 20, 0, true, 10)}, Choice::kClosest, "USERREC"},
      {"a cut file whose whole records fit", "BBS.MSG",
       {Result("MSGREC", 3, 5, true, 0), Result("FWDREC", 44, 7, true, 44)}, Choice::kOnly, "MSGREC"},
      {"no record fits anything", "x.dat",
       {Result("MSGREC", 1, 0, true, 1), Result("FWDREC250", 2, 0, true, 2)}, Choice::kNone, ""},
      {"layouts with no whole record do not count", "x.dat",
       {Result("MSGREC", 0, 50, true, 0), Result("FWDREC", 4, 6, true, 4)}, Choice::kNone, ""},
  };
  for (const Case& c : cases) {
    const Verdict v = Choose(c.results, c.file);
    EXPECT_EQ(v.choice, c.choice) << c.what;
    EXPECT_EQ(v.likely < 0 ? "" : std::string(c.results[static_cast<std::size_t>(v.likely)].layout->name), c.likely)
        << c.what;
  }
}

// Code page bytes, quotes, backslashes and control bytes in a record still
// give JSON that parses, and the values come back as Latin-1 code points.
TEST(BbsinspectJson, RecordLinesParseWhateverTheBytes) {
  std::string title;
  for (int b = 0; b < 80; ++b) title.push_back(static_cast<char>(b * 37 % 256));
  const std::string image = Msg162(4711, title);
  const Layout& msg = *FindLayout("MSGREC");
  const std::string line =
      JsonRecord(msg, "dir/b\xc3\xa4r\x01.msg", 3, reinterpret_cast<const std::uint8_t*>(image.data()), {"a \"fault\""});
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

TEST(BbsinspectRun, OpensForReadingOnlyAndWritesNothing) {
  MemFileSystem fs;
  std::string contents = Msg162(1, "one") + Msg162(2, "two") + "tail";
  fs.AddFile("bbs.msg", contents);
  fs.SetReadOnly("bbs.msg", true);
  ScriptedConsole console;
  Platform platform{&fs, &console, nullptr};
  EXPECT_EQ(RunBbsinspect(platform, Params({"--dump", "--json", "BBS.MSG"})), 0) << console.output();
  EXPECT_EQ(RunBbsinspect(platform, Params({"--layout=FWDREC", "bbs.msg"})), 0) << console.output();
  const std::set<FsOpKind> reading = {FsOpKind::kOpen, FsOpKind::kRead, FsOpKind::kSize, FsOpKind::kClose};
  ASSERT_FALSE(fs.log().empty());
  for (const FsOp& op : fs.log()) EXPECT_TRUE(reading.count(op.kind)) << FsOpName(op.kind) << " " << op.path;
  EXPECT_EQ(fs.Contents("bbs.msg"), contents);
  EXPECT_EQ(fs.List(), std::vector<std::string>{"bbs.msg"});
  EXPECT_NE(console.output().find("\"tail\":4"), std::string::npos) << console.output();
}

TEST(BbsinspectRun, FileFailuresEndThroughTheErrorReport) {
  MemFileSystem fs;
  fs.AddFile("user.fil", std::string(96 * 3, 'x'));
  ScriptedConsole console;
  Platform platform{&fs, &console, nullptr};
  EXPECT_EQ(RunBbsinspect(platform, Params({"missing.fil"})), 2);
  EXPECT_NE(console.output().find("Runtime error 002 at "), std::string::npos) << console.output();

  // A read that fails part-way through the scan.
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kRead ? 100 : 0; });
  ScriptedConsole second;
  platform.console = &second;
  EXPECT_EQ(RunBbsinspect(platform, Params({"user.fil"})), 100);
  EXPECT_NE(second.output().find("Runtime error 100 at "), std::string::npos) << second.output();
}

TEST(BbsinspectRun, OwnMessagesForBadUse) {
  MemFileSystem fs;
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, "Usage: bbsinspect"},
      {{"--frobnicate", "x"}, "Unknown option --frobnicate."},
      {{"--layout=MSGREC999", "x"}, "No layout is named MSGREC999; the layouts are MSGREC280, MSGREC, USERREC280"},
      {{"x", "--layout"}, "--layout needs a layout name."},
  };
  for (const Case& c : cases) {
    ScriptedConsole console;
    Platform platform{&fs, &console, nullptr};
    EXPECT_EQ(RunBbsinspect(platform, Params(c.args)), 0);
    EXPECT_NE(console.output().find(c.text), std::string::npos) << console.output();
  }
  EXPECT_TRUE(fs.log().empty());
}

}  // namespace
}  // namespace bbs::inspect
