// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The layouts' field tables against the codecs, the record tests, and the
// guard's rules on files made to show each of them.
#include "datafiles/layout_guess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "datafiles/fwdrec.h"
#include "datafiles/guard_test_support.h"
#include "datafiles/input_guard.h"
#include "datafiles/layout_measure_test_support.h"
#include "datafiles/msgconv.h"
#include "datafiles/msgrec.h"
#include "datafiles/test_images.h"
#include "datafiles/userrec.h"

namespace bbs {
namespace {

using namespace layouts;
using testing::MsgFields;
using testing::UserFields;

// Reinterprets the string's own storage without a copy, so the pointer holds only while the string
// lives and isn't resized.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Every field as a text, read through the table.
std::map<std::string, std::string> Shown(const Layout& layout, const std::uint8_t* image) {
  // Keyed by field name, so the comparison with an expected map fails for a missing, extra or
  // misnamed field as well as for a wrong value, whatever the order in the table.
  std::map<std::string, std::string> out;
  for (const Field& f : layout.fields) {
    // There is no default branch: a kind not listed here would leave its field out of the map, and
    // the comparison would then fail.
    switch (f.kind) {
      case FieldKind::kLong:
        out[std::string(f.name)] = std::to_string(LongAt(image, f));
        break;
      case FieldKind::kByte:
        // The byte is unsigned and is promoted to int, so 201 becomes the text "201" and neither a
        // character nor a negative number.
        out[std::string(f.name)] = std::to_string(image[f.offset]);
        break;
      case FieldKind::kChar:
        // Built with an explicit count of one, so a zero byte also gives a text of one character,
        // not an empty one.
        out[std::string(f.name)] = std::string(1, static_cast<char>(image[f.offset]));
        break;
      case FieldKind::kString:
        out[std::string(f.name)] = std::string(StringAt(image, f));
        break;
    }
  }
  return out;
}

// The offsets are tied to the codecs' constants at compile time; this checks
// what the codecs write with them (and the forward codecs, which have none).
TEST(Layouts, TablesReadWhatTheCodecsWrite) {
  {
    // Each block follows the same path: assign the codec's members, Encode into an image, read the
    // image back through the table. The members get values that differ from one another, so two
    // fields with swapped offsets can't pass unnoticed.
    MSGREC m;
    m.MSGNUM = 123456;
    m.MSGTYPE.Assign("T");
    m.MSGSTATUS.Assign("S");
    // A negative number shows that the sign survives the four bytes.
    m.MSGLONG = -7;
    m.MSGTO.Assign("TOCALL");
    m.MSGBBS.Assign("DB0ABC.#BAY.DEU.EU.WORLD");
    m.MSGFROM.Assign("FROMCL");
    m.MSGTIME.Assign("12:34");
    m.MSGDATE.Assign("31/12/99");
    m.MSGTITLE.Assign("A title");
    m.MSGTAG.Assign("TAG-TWELVE-X");
    // Above 127, so reading the byte as signed would give -55 instead.
    m.MSGBYTE = 201;
    MSGREC::Image image;
    m.Encode(image.data());
    EXPECT_EQ(Shown(kMSGREC, image.data()),
              (std::map<std::string, std::string>{{"MSGNUM", "123456"},
                                                  {"MSGTYPE", "T"},
                                                  {"MSGSTATUS", "S"},
                                                  {"MSGLONG", "-7"},
                                                  {"MSGTO", "TOCALL"},
                                                  {"MSGBBS", "DB0ABC.#BAY.DEU.EU.WORLD"},
                                                  {"MSGFROM", "FROMCL"},
                                                  {"MSGTIME", "12:34"},
                                                  {"MSGDATE", "31/12/99"},
                                                  {"MSGTITLE", "A title"},
                                                  {"MSGTAG", "TAG-TWELVE-X"},
                                                  {"MSGBYTE", "201"}}));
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
    // 21 characters, well past the 12 that the 3.xx block uses for its tag: the 2.80 table has to
    // show the text in full, although RecordCheck looks only at its first 12 characters.
    m.MSGTAG.Assign("A TAG OF TWENTY CHARS");
    m.MSGBYTE = 9;
    MSGREC280::Image image;
    m.Encode(image.data());
    EXPECT_EQ(Shown(kMSGREC280, image.data()),
              (std::map<std::string, std::string>{{"MSGNUM", "-99"},
                                                  {"MSGTYPE", "B"},
                                                  {"MSGSTATUS", "F"},
                                                  {"MSGLONG", "4000"},
                                                  {"MSGTO", "ALL"},
                                                  {"MSGBBS", "DB0XYZ"},
                                                  {"MSGFROM", "DL1AA"},
                                                  {"MSGTIME", "0815"},
                                                  {"MSGDATE", "1/2/89"},
                                                  {"MSGTITLE", "Title 280"},
                                                  {"MSGTAG", "A TAG OF TWENTY CHARS"},
                                                  {"MSGBYTE", "9"}}));
  }
  // What the three user layouts have in common. Each block below copies this map and adds the
  // fields of its own layout, so the shared values stand in one place and must agree with what
  // fill assigns.
  const std::map<std::string, std::string> user_common = {
      {"USERCALL", "DL1ABC"},  {"USERNAME", "Hans Huber"}, {"USERTYPE", "U"},  {"LISTSTATUS", "-1"},
      {"LASTLOGINT", "23:59"}, {"LASTLOGIND", "01.02.93"}, {"USERKIND1", "1"}, {"USERKIND2", "2"},
      {"USERKIND3", "3"},      {"USERKIND4", "4"},         {"USERKIND5", "5"}};
  // Generic because the three record types are filled through equal member names; it compiles for
  // a type only if all of these members exist there.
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
    // A copy, so what one layout adds doesn't leak into the expectation of the next.
    auto want = user_common;
    want["MYBBS"] = "DB0HOM";
    EXPECT_EQ(Shown(kUSERREC280, image.data()), want);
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
    EXPECT_EQ(Shown(kUSERREC, image.data()), want);
  }
  {
    USER_REC u;
    fill(u);
    u.UCOUNT.Assign("1");
    u.MYBBS.Assign("DB0HOM");
    // ZIP is expected for this layout alone; the other two blocks would fail if their tables
    // listed it.
    u.ZIP.Assign("D-80331");
    USER_REC::Image image;
    u.Encode(image.data());
    auto want = user_common;
    want["UCOUNT"] = "1";
    want["MYBBS"] = "DB0HOM";
    want["ZIP"] = "D-80331";
    EXPECT_EQ(Shown(kUSER_REC, image.data()), want);
  }
  {
    FWDREC250 f;
    // The two leading blanks are part of the value and have to come back; a reader that trimmed
    // them would fail here.
    f.FWDLINE.Assign("  4711 DL1ABC @ DB0XYZ");
    FWDREC250::Image image;
    f.Encode(image.data());
    EXPECT_EQ(Shown(kFWDREC250, image.data()),
              (std::map<std::string, std::string>{{"FWDLINE", "  4711 DL1ABC @ DB0XYZ"}}));
  }
  {
    FWDREC f;
    // 65539 doesn't fit in 16 bits: a table or codec that kept only the low two bytes would show
    // 3.
    f.FWDINDEX = 65536 + 3;
    f.FWDTO.Assign("DL1ABC");
    FWDREC::Image image;
    f.Encode(image.data());
    EXPECT_EQ(Shown(kFWDREC, image.data()),
              (std::map<std::string, std::string>{{"FWDINDEX", "65539"}, {"FWDTO", "DL1ABC"}}));
  }
}

// Lookup by layout name ignores case and gives null for an unknown name. Lookup by file name
// ignores case and the directory in front.
TEST(Layouts, NamesFamiliesAndFileNames) {
  EXPECT_EQ(AllLayouts().size(), 7u);
  EXPECT_EQ(FindLayout("user_rec"), &kUSER_REC);
  EXPECT_EQ(FindLayout("MSGREC999"), nullptr);
  // Ties the two lists together: a layout present in AllLayouts but left out of its own family's
  // list would be reported by name.
  for (const Layout* l : AllLayouts()) {
    const auto family = FamilyLayouts(l->family);
    EXPECT_NE(std::find(family.begin(), family.end(), l), family.end()) << l->name;
  }
  EXPECT_EQ(FamilyLayouts(Family::kUser).size(), 3u);
  // The numbers are the Family values cast to int, so the order of the enum matters here; -1
  // stands for a name of no family. The extension alone doesn't decide: BACKUP.BAK is a message
  // file and backup.fil a user file, while DEST.FWD and bbs.fwd are no forward files although
  // ALPHA.FWD is. Only the last extension counts, so bbs.msg.txt belongs to none.
  const std::map<std::string, int> names = {
      {"bbs.msg", 0},    {"dir/BBS.MSG", 0},  {"msg.bak", 0},   {"BACKUP.BAK", 0}, {"User.Fil", 1}, {"user.bak", 1},
      {"backup.fil", 1}, {"DB0ABC.FWD", 2},   {"x/alpha.fwd", 2}, {"ALPHA.NEW", 2}, {"ALPHA.OLD", 2},
      {"DEST.FWD", -1},  {"bbs.fwd", -1},     {"notes.txt", -1}, {"bbs.msg.txt", -1}, {"fwd", -1}};
  for (const auto& [name, want] : names) {
    Family f{};
    // The return value decides; f is looked at only when the name was recognised, since its
    // initial value 0 is itself a valid family.
    const bool known = FamilyOfName(name, &f);
    EXPECT_EQ(known ? static_cast<int>(f) : -1, want) << name;
  }
}

// Runs the images through one RecordCheck as consecutive records of a file. Sharing the check
// matters because the order test compares a number with the one of the record before. The faults
// of all images collect in one list, so two faulty records give two texts.
std::vector<std::string> Faults(const Layout& layout, const std::vector<std::string>& images) {
  RecordCheck check(layout);
  std::vector<FieldFault> faults;
  for (const std::string& image : images) check.Check(Bytes(image), &faults);
  std::vector<std::string> texts;
  for (const FieldFault& f : faults) texts.push_back(FaultText(f));
  return texts;
}

// A forward entry of 11 bytes: four for the position, one for the length, six for the text. `to`
// must not exceed six characters, because replace would then make the string longer than a record.
// Bytes behind a shorter text keep `fill`.
std::string Fwd11(std::int32_t index, std::string_view to, char fill = 0) {
  std::string image(11, fill);
  PutI32(reinterpret_cast<std::uint8_t*>(image.data()), index);
  image[4] = static_cast<char>(to.size());
  image.replace(5, to.size(), to);
  return image;
}

// A forward line of 81 bytes with its text field at offset 0; `fill` is what stays in the bytes
// that PutField doesn't write.
std::string Line81(std::string_view text, char fill = 0) {
  std::string image(81, fill);
  testing::PutField(image, 0, text);
  return image;
}

// A 3.xx header in which only the number and the title are chosen; the other fields keep the
// defaults of MsgFields.
std::string Msg162(std::int32_t number, std::string_view title) {
  MsgFields f;
  f.num = number;
  f.title = std::string(title);
  return testing::MsgImage3(f);
}

TEST(RecordCheck, NamesEachKindOfFault) {
  std::string long_to = Fwd11(1, "ABCDEF");
  // Overwrites the length byte with one more than the six text bytes the record has room for.
  long_to[4] = 7;
  MsgFields tag;
  tag.tag = "TWENTY CHARACTERS OK";
  std::string tag_garbage = testing::MsgImage280(tag);
  tag_garbage[129 + 1 + 15] = '\x01';  // past the 12 characters that are used
  std::string tag_control = testing::MsgImage280(tag);
  // Offset 129 is the tag's length byte and 130 its first character, so this hits the fourth
  // character, inside the 12 that are checked. The byte set above is the sixteenth: within the
  // stored length of 20, but past those 12.
  tag_control[129 + 1 + 3] = '\x01';
  struct Case {
    const char* what;
    const Layout* layout;
    std::vector<std::string> images;
    std::vector<std::string> faults;
  };
  // Each case lists consecutive records and the complete list of faults expected. In 10, 5, 6 only
  // the 5 is a fault: 6 is compared with the 5 just before it, not with the highest number so far.
  // A position of 0 is allowed and -1 is not. For forward lines the first six characters count:
  // "1234567 cut" passes on "123456", while "12 DL1 x" fails because "12 DL1" is no number.
  const std::vector<Case> cases = {
      {"clean", &kFWDREC, {Fwd11(0, "DL1ABC"), Fwd11(9, " ")}, {}},
      {"bytes behind the value do not count", &kFWDREC, {Fwd11(2, "A", '\x01')}, {}},
      {"length above the capacity", &kFWDREC, {long_to}, {"FWDTO length 7 above 6"}},
      {"control byte in the value", &kFWDREC, {Fwd11(3, "A\tB")}, {"FWDTO holds the control byte 0x09"}},
      {"DEL in the value", &kFWDREC, {Fwd11(3, "A\x7f")}, {"FWDTO holds the control byte 0x7F"}},
      {"code page characters are text", &kFWDREC, {Fwd11(3, "\x84\xe1")}, {}},
      {"negative record position", &kFWDREC, {Fwd11(-1, "X")}, {"FWDINDEX -1 below 0"}},
      {"ascending numbers", &kMSGREC, {Msg162(-5, "a"), Msg162(0, "b"), Msg162(7, "c")}, {}},
      {"a repeated number", &kMSGREC, {Msg162(200, "a"), Msg162(200, "b")},
       {"MSGNUM 200 not above 200 of the record before"}},
      {"a number going down", &kMSGREC, {Msg162(10, "a"), Msg162(5, "b"), Msg162(6, "c")},
       {"MSGNUM 5 not above 10 of the record before"}},
      {"forward lines name their message in six characters", &kFWDREC250,
       {Line81("  4711 DL1ABC"), Line81("1 2"), Line81("000012"), Line81("1234567 cut")}, {}},
      {"a line without a number", &kFWDREC250, {Line81("  ---- x"), Line81("12 DL1 x")},
       {"FWDLINE does not begin with a message number", "FWDLINE does not begin with a message number"}},
      {"an empty line names nothing, and tells nothing", &kFWDREC250, {Line81("")}, {}},
      {"the 2.80 tag area may hold 25 and garbage past 12", &kMSGREC280, {tag_garbage}, {}},
      {"but not a control byte in its first 12", &kMSGREC280, {tag_control}, {"MSGTAG holds the control byte 0x01"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Faults(*c.layout, c.images), c.faults) << c.what;
}

// Every byte value at every place of texts of every length up to the title's
// capacity: a control byte or DEL is the fault, wherever it stands and
// whatever comes before or after it; the first one is named.
TEST(RecordCheck, FindsAControlByteAnywhereInAText) {
  // Counts the combinations tried, so that a loop which ended early could not let the test pass.
  std::size_t checked = 0;
  for (std::size_t length = 1; length <= 80; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        MsgFields f;
        // The filler lies between 0x80 and 0xFF, so it is never a control byte or DEL and the
        // planted byte is the only possible fault. It changes with length and place: length 80 at
        // place 79 gives 0x80 + 159 % 128 = 0x9F.
        f.title = std::string(length, static_cast<char>(0x80 + (length + at) % 128));
        std::string image = testing::MsgImage3(f);
        // The 1 skips the length byte, so `at` counts characters from 0.
        image[static_cast<std::size_t>(FindField(kMSGREC, "MSGTITLE")->offset) + 1 + at] = static_cast<char>(b);
        // The expected rule, written out independently of the check: below 0x20 or equal to 0x7F.
        // Values from 0x80 up are text.
        const bool control = b < 0x20 || b == 0x7F;
        std::vector<std::string> expected;
        if (control) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%02X", b);
          expected.push_back(std::string("MSGTITLE holds the control byte 0x") + hex);
        }
        // A second control byte behind the first is not the one named.
        if (control && at + 1 < length) image[FindField(kMSGREC, "MSGTITLE")->offset + 2 + at] = '\x01';
        // An ASSERT, so a broken check stops at its first wrong combination instead of printing
        // hundreds of thousands of failures.
        ASSERT_EQ(Faults(kMSGREC, {image}), expected) << "length " << length << ", byte " << b << " at " << at;
        ++checked;
      }
    }
  }
  // Length n has n places, which makes 80 x 81 / 2 = 3,240 pairs of length and place, each tried
  // with 256 byte values: 829,440 in all.
  EXPECT_EQ(checked, 80u * 81u / 2u * 256u);
}

// Faulty finds faulty the records that Check does, record after record: in
// files of every layout in every style read as every layout, and in a layout
// whose order test follows a text, where a record's tests may end at the text
// only once its number has been taken for the next record's test.
TEST(RecordCheck, FaultyFindsTheRecordsCheckFinds) {
  // The text takes a length byte and three characters at 0 to 3, the number bytes 4 to 7. Listing
  // the number last puts its order test behind the text's test, which is the case where stopping
  // early could lose the number.
  static constexpr Field kTextThenNumber[] = {{"TEXT", 0, K::kString, 3}, {"NUMBER", 4, K::kLong, 0, R::kAscending}};
  static constexpr Layout kLate = {"LATE", "", "", "", 8, Family::kMessage, kTextThenNumber};
  // A length above 3 makes the text faulty. In the file below, 15 follows a faulty record numbered
  // 10 and is fine, but would look wrong if 20 were still remembered. Then 25 follows a faulty
  // record numbered 30 and is a fault, but would look fine against 15. So both a false alarm and a
  // missed fault would show.
  const auto late = [](std::uint8_t length, std::int32_t number) {
    std::string image(8, 'A');
    image[0] = static_cast<char>(length);
    PutI32(reinterpret_cast<std::uint8_t*>(image.data()) + 4, number);
    return image;
  };
  struct File {
    const Layout* layout;
    std::string bytes;
  };
  // Faulty texts before numbers that the next record's number is above, and below.
  std::vector<File> files = {{&kLate, late(2, 20) + late(9, 10) + late(2, 15) + late(9, 30) + late(2, 25)}};
  // Runs on through all layouts and styles, so no two makers are given the same number.
  std::uint64_t serial = 0;
  for (const Layout* of : AllLayouts()) {
    for (testing::guard::Style style :
         {testing::guard::Style::kPlain, testing::guard::Style::kOdd, testing::guard::Style::kHeavy,
          testing::guard::Style::kSparse, testing::guard::Style::kBlank, testing::guard::Style::kExtreme}) {
      ++serial;
      testing::guard::FileMaker maker(serial, *of, style, serial % 2 == 0);
      files.push_back({of, maker.File(40, 0)});
    }
  }
  std::uint64_t faulty = 0, clean = 0;
  for (const File& file : files) {
    // Every made file is read as each real layout, not just its own, which supplies faulty records
    // in quantity next to the sound ones.
    for (const Layout* as : {&kLate, &kMSGREC280, &kMSGREC, &kUSERREC280, &kUSERREC, &kUSER_REC, &kFWDREC250, &kFWDREC}) {
      // The artificial layout meets only its own file, and that file is read as nothing else.
      if ((as == &kLate) != (file.layout == &kLate)) continue;
      // Two separate objects, because each remembers the number of the record before. With a
      // shared one the second call would compare a record's number with itself and report it as
      // not rising.
      RecordCheck check(*as), first_fault(*as);
      // Only whole records are read; a remainder shorter than one record of this layout is left
      // out.
      for (std::size_t at = 0; at + as->record_size <= file.bytes.size(); at += as->record_size) {
        const std::uint8_t* image = Bytes(file.bytes) + at;
        const bool fault = check.Check(image).failed != 0;
        // Compared after each record, so both checks have seen the same records up to this point,
        // and the first disagreement names the record where their memories parted.
        ASSERT_EQ(first_fault.Faulty(image), fault)
            << file.layout->name << " file as " << as->name << ", record " << at / as->record_size;
        // Counts both outcomes, since agreement would mean little if nearly all records were of
        // one kind.
        ++(fault ? faulty : clean);
      }
    }
  }
  // Both kinds, plenty of each.
  EXPECT_GT(faulty, 1000u);
  EXPECT_GT(clean, 1000u);
}

// A reading as ReadAs gives it: `read` records, each passing `support` of the
// layout's support tests on average, with `faults` faulty records.
LayoutReading Reading(const Layout& layout, std::uint64_t records, std::uint64_t tail, double support,
                      std::uint64_t faults = 0) {
  LayoutReading r;
  r.layout = &layout;
  r.records = records;
  r.tail = tail;
  // Keeps the size consistent with records and tail: 10 MSGREC records with a tail of 5 give 10 x
  // 162 + 5 = 1,625 bytes.
  r.size = records * layout.record_size + tail;
  // As many records read as there are: the reading stands for a file that was read whole, not
  // sampled.
  r.read = records;
  r.support_tests = RecordCheck(layout).support_tests();
  // Turns the average per record into a total, cutting off the fraction: 4 records at 1.8 give 7.
  r.support = static_cast<std::uint64_t>(support * static_cast<double>(records));
  r.faults = faults;
  // One record can have several faults, so the faulty records are capped at the record count: 80
  // faults in 27 records make 27 faulty ones.
  r.faulty = std::min(faults, records);
  return r;
}

// Tests the decision alone, on readings put together by hand, so no file or record check blurs
// which figures led to a verdict.
TEST(LayoutWeigh, PicksTheLayoutTheRecordsReadAs) {
  struct Case {
    const char* what;
    std::vector<LayoutReading> readings;
    Verdict::Choice choice;
    const Layout* likely;
  };
  // A layout is named for kOnly, kBest and kClosest, and none for kUndecided and kNone. An empty
  // file is undecided, not kNone: no record speaks against a layout. Several cases describe one
  // file size read two ways, for example 30 x 73 = 22 x 96 + 78 = 2,190 bytes for the two user
  // layouts, or 10 x 162 + 5 = 147 x 11 + 8 = 1,625 for the cut file.
  const std::vector<Case> cases = {
      {"one reads as it", {Reading(kMSGREC280, 27, 0, 2, 80), Reading(kMSGREC, 26, 0, 10)}, Verdict::kOnly,
       &kMSGREC},
      {"a fault in every record: none reads well, the closest is named",
       {Reading(kUSERREC280, 30, 0, 4.5, 30), Reading(kUSERREC, 22, 78, 1, 40)}, Verdict::kClosest, &kUSERREC280},
      {"two read as theirs, one without a tail", {Reading(kMSGREC, 10, 0, 9), Reading(kFWDREC250, 20, 5, 2)},
       Verdict::kBest, &kMSGREC},
      {"a cut file: its whole records still tell", {Reading(kMSGREC, 10, 5, 9), Reading(kFWDREC, 147, 8, 0, 200)},
       Verdict::kOnly, &kMSGREC},
      {"two alike", {Reading(kMSGREC, 2, 0, 9), Reading(kFWDREC250, 4, 0, 1.8)}, Verdict::kUndecided, nullptr},
      {"two, one clearly better", {Reading(kMSGREC, 2, 0, 10), Reading(kFWDREC250, 4, 0, 1)}, Verdict::kBest,
       &kMSGREC},
      {"none: the closest", {Reading(kMSGREC, 10, 0, 5, 40), Reading(kFWDREC250, 20, 0, 1, 60)},
       Verdict::kClosest, &kMSGREC},
      {"nothing reads as anything", {Reading(kMSGREC, 1, 0, 0, 5), Reading(kFWDREC, 14, 0, 0, 28)},
       Verdict::kNone, nullptr},
      {"empty", {Reading(kMSGREC, 0, 0, 0), Reading(kMSGREC280, 0, 0, 0)}, Verdict::kUndecided, nullptr},
  };
  for (const Case& c : cases) {
    const Verdict v = Weigh(c.readings);
    EXPECT_EQ(v.choice, c.choice) << c.what;
    // `likely` is an index into the readings passed in, negative when no layout is named, so the
    // sign has to be tested before it is used.
    EXPECT_EQ(v.likely < 0 ? nullptr : c.readings[static_cast<std::size_t>(v.likely)].layout, c.likely) << c.what;
  }
}

// ---- The guard on files in memory.

struct Judged {
  int error = -1;
  InputJudgement j;
};

// Puts the contents into a fresh file system, so no test sees another's file. The file is stored
// as bbs.msg and judged as BBS.MSG, so the lookup has to ignore case.
Judged JudgeBytes(const std::string& contents, const Layout& input) {
  MemFileSystem fs;
  fs.AddFile("bbs.msg", contents);
  Judged out;
  out.error = JudgeInput(fs, "BBS.MSG", input, &out.j);
  return out;
}

// A plausible header that depends on i alone, so the same i gives the same header in both layouts.
// Numbers rise by 3 from 100, as the order test requires. Every third header is a bulletin to ALL,
// and every second has an empty tag, so the records aren't all alike. The byte field wraps after
// 255.
MsgFields Header(int i) {
  MsgFields f;
  f.num = 100 + 3 * i;
  f.type = i % 3 ? "P" : "B";
  f.status = "N";
  f.length = 1000 + i;
  f.to = i % 3 ? "DL" + std::to_string(i % 10) + "ABC" : "ALL";
  f.bbs = "DB0ABC";
  f.from = "DK9XY";
  f.time = "08:15";
  f.date = "24.12.93";
  f.title = "Message " + std::to_string(i) + " about antennas";
  f.tag = i % 2 ? "" : std::to_string(100 + 3 * i) + "DB0ABC";
  f.byte = static_cast<std::uint8_t>(i);
  return f;
}

// `fill` goes to the image maker for the bytes that no value covers, which lets a test put garbage
// behind the texts.
std::string Headers280(int n, char fill = 0) {
  std::string file;
  for (int i = 0; i < n; ++i) file += testing::MsgImage280(Header(i), fill);
  return file;
}

std::string Headers3(int n, char fill = 0) {
  std::string file;
  for (int i = 0; i < n; ++i) file += testing::MsgImage3(Header(i), fill);
  return file;
}

// What conv3 writes from the 2.80 headers.
std::string Converted(const std::string& old) {
  std::string file;
  // Steps through whole 156-byte records; a shorter remainder is dropped, so the result is always
  // a multiple of 162 bytes.
  for (std::size_t i = 0; i + 156 <= old.size(); i += 156) {
    MSGREC::Image m;
    // Uses the real conversion, so the guard is tried on what a second run over an already
    // converted file would meet.
    CONVMSG280(Bytes(old) + i, m.data());
    file.append(m.begin(), m.end());
  }
  return file;
}

TEST(LayoutGuard, RefusesTheOtherLayoutEvenWhenTheSizeFitsBoth) {
  // The unused bytes are 0x5A rather than zero, so the old file must be recognised in spite of
  // leftovers behind its values.
  const std::string old = Headers280(27, '\x5a');
  const std::string converted = Converted(Headers280(26));
  ASSERT_EQ(old.size(), converted.size());  // 4,212 bytes: 27 x 156 and 26 x 162

  Judged j = JudgeBytes(converted, kMSGREC280);
  ASSERT_EQ(j.error, 0);
  EXPECT_TRUE(j.j.refuse);
  EXPECT_EQ(j.j.found, &kMSGREC);
  EXPECT_EQ(j.j.reason, "holds 3.xx headers (MSGREC)");
  // The same bytes pass as their own layout: the refusal above comes from the mismatch, not from
  // something wrong in the file.
  EXPECT_FALSE(JudgeBytes(converted, kMSGREC).j.refuse);

  j = JudgeBytes(old, kMSGREC);
  EXPECT_TRUE(j.j.refuse);
  EXPECT_EQ(j.j.found, &kMSGREC280);
  EXPECT_EQ(j.j.reason, "holds 2.80 headers (MSGREC280)");
  EXPECT_FALSE(JudgeBytes(old, kMSGREC280).j.refuse);
}

// A run forced over a file of another layout keeps it under a name that says
// what it held, not what the run took it for.
TEST(LayoutGuard, AForcedRunsBackupIsNamedByWhatTheFileHolds) {
  struct Case {
    std::string contents;
    const Layout* input;
    std::string_view kind;
    std::string held;
  };
  // The backup kind changes only when the file turns out to hold another layout than the input's.
  // So 2.80 headers given as MSGREC become v280, while headers that do match keep the kind they
  // came with, v3-short-dates and not the general v3.
  const std::vector<Case> cases = {
      {Converted(Headers280(26)), &kMSGREC280, "v280", "v3"},
      {Headers280(27), &kMSGREC, "v3-short-dates", "v280"},
      {Headers280(27), &kMSGREC280, "v280", "v280"},
      {Headers3(26), &kMSGREC, "v3-short-dates", "v3-short-dates"},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    fs.AddFile("bbs.msg", c.contents);
    std::string held;
    EXPECT_EQ(HeldBackupKind(fs, "bbs.msg", *c.input, c.kind, &held), 0);
    EXPECT_EQ(held, c.held) << c.input->name << " " << c.kind;
  }
  // With no file to read, the error is reported and `held` still gets the kind passed in, so the
  // caller has a usable name in either case.
  MemFileSystem empty;
  std::string held;
  EXPECT_EQ(HeldBackupKind(empty, "bbs.msg", kMSGREC280, "v280", &held), err::kFileNotFound);
  EXPECT_EQ(held, "v280");
}

TEST(LayoutGuard, RefusesConvertedFilesFromTwoRecords) {
  // 26 converted headers are also exactly 27 old ones, while 2 leave a tail (324 = 2 x 156 + 12):
  // the refusal must depend neither on the size fitting nor on its failing to fit.
  for (int n : {2, 3, 5, 25, 26, 40}) {
    const Judged j = JudgeBytes(Converted(Headers280(n)), kMSGREC280);
    EXPECT_TRUE(j.j.refuse) << n;
    EXPECT_EQ(j.j.found, &kMSGREC) << n;
  }
}

// The counterpart to the refusals: damage or leftovers in a file of the right layout must not stop
// its conversion.
TEST(LayoutGuard, KeepsValidFilesWithTheirOddities) {
  struct Case {
    const char* what;
    std::string file;
    const Layout* input;
  };
  // Once the length is 9, the value also takes in the 0x7F filler behind DB0ABC, so the field is
  // both too long and holds DEL characters.
  std::string long_bbs = Headers280(30, '\x7f');
  for (int i = 0; i < 30; ++i) long_bbs[i * 156 + 19] = 9;  // MSGBBS length 9 in every header
  std::string garbage = Headers280(30);
  for (int i = 0; i < 30; ++i) {  // the unused bytes: MSGLONG, tag area from byte 142, MSGBYTE
    // The sum is cut to one byte, so some of the garbage falls among the control bytes: byte 142
    // of the first header gets 0x80 + 142 = 270, stored as 0x0E.
    for (int b : {8, 9, 10, 11, 142, 147, 154, 155}) garbage[i * 156 + b] = static_cast<char>(0x80 + i + b);
  }
  std::string a_bad_record = Headers280(30);
  // Its number becomes 0x01010101, far above its neighbours, so the header after it, number 118,
  // fails the order test too. One destroyed record thus spoils two.
  a_bad_record.replace(5 * 156, 156, std::string(156, '\x01'));  // one header destroyed
  std::string out_of_order = Headers3(30);
  // Header 7 would have number 121. With 1 it isn't above the 118 before it, and 124 after it is
  // above 1 again, so exactly one record is out of order.
  PutI32(reinterpret_cast<std::uint8_t*>(out_of_order.data()) + 7 * 162, 1);
  // The cut files leave whole records and a remainder: 30 headers less 100 bytes are 29 headers
  // and 56 bytes. The empty file and the single header have no pair of records to compare, and
  // pass as well.
  const std::vector<Case> cases = {
      {"empty", "", &kMSGREC280},
      {"one header", Headers280(1), &kMSGREC280},
      {"stray bytes behind every value", Headers280(30, '\x01'), &kMSGREC280},
      {"one field's length above capacity in every record", long_bbs, &kMSGREC280},
      {"the same, cut short", long_bbs.substr(0, long_bbs.size() - 100), &kMSGREC280},
      {"garbage in the fields no tool uses", garbage, &kMSGREC280},
      {"one header destroyed", a_bad_record, &kMSGREC280},
      {"a partial tail", Headers280(30).substr(0, 30 * 156 - 40), &kMSGREC280},
      {"a partial tail of one record", Headers280(2).substr(0, 156 + 80), &kMSGREC280},
      {"a number out of order", out_of_order, &kMSGREC},
      {"3.xx headers with a partial tail", Headers3(12) + "12345", &kMSGREC},
  };
  for (const Case& c : cases) {
    const Judged j = JudgeBytes(c.file, *c.input);
    EXPECT_EQ(j.error, 0) << c.what;
    EXPECT_FALSE(j.j.refuse) << c.what << ": " << j.j.reason;
  }
}

// Text given as headers: with a partial record (or less than one record) the
// steps stop at it with error 100 and change nothing, so it goes to them; a
// whole number of records would be converted into garbage, and is refused.
TEST(LayoutGuard, RefusesWhatNoLayoutReadsOnlyWhereTheStepsWouldGarbleIt) {
  std::string text;
  while (text.size() < 1000) text += "DB0ABC DB0XYZ ; forward to the neighbours\r\n";
  // 1,000 bytes are 6 x 156 + 64, so the text ends in a partial record when taken as 2.80 headers.
  text.resize(1000);
  Judged j = JudgeBytes(text, kMSGREC280);
  EXPECT_FALSE(j.j.refuse) << j.j.reason;
  EXPECT_FALSE(JudgeBytes(text.substr(0, 100), kMSGREC280).j.refuse);

  j = JudgeBytes(text.substr(0, 936), kMSGREC280);  // 6 x 156
  EXPECT_TRUE(j.j.refuse);
  // Refused without another layout to name, so a caller must allow for a null `found` even when
  // `refuse` is set.
  EXPECT_EQ(j.j.found, nullptr);
  // rfind from position 0 compares only the start of the reason. What follows, the actual length
  // value and the rest, is left open, but the counts and the first faulty record are fixed.
  EXPECT_EQ(j.j.reason.rfind("is no 2.80 header file: its message numbers do not rise (3 of 6 records read are not "
                             "above the record before, and 6 have faults in their texts; the first at record 0: MSGTYPE length ",
                             0),
            0u)
      << j.j.reason;

  // Converted headers with a tail: refused for what they hold.
  j = JudgeBytes(Converted(Headers280(10)) + "tail", kMSGREC280);
  // 1,624 bytes also leave a partial 2.80 record, yet this file is refused where the text above
  // was let through: a recognised other layout outweighs the tail.
  EXPECT_TRUE(j.j.refuse);
  EXPECT_EQ(j.j.found, &kMSGREC);
}

// What the converters handle is no evidence against their input, in every
// record and together: control bytes in texts, lengths above the capacity, a
// partial record behind sparse records, a file shorter than one record.
TEST(LayoutGuard, OddValuesInEveryRecordAreConverted) {
  std::string ansi3, ansi280, long_date;
  for (int i = 0; i < 3; ++i) {
    MsgFields f = Header(i);
    // The escape sequences put the byte 0x1B into every title, which RecordCheck reports as a
    // fault in every record.
    f.title = "\x1b[1;31mURGENT\x1b[0m net meeting";
    f.tag = "DB0\tXYZ";
    ansi3 += testing::MsgImage3(f);
    ansi280 += testing::MsgImage280(f);
    // Starts again from the plain header, so that in this file the date's length is the only
    // oddity.
    f = Header(i);
    f.date = "24.12.93";
    std::string image = testing::MsgImage3(f);
    image[58] = 9;  // MSGDATE length 9, which msgdate leaves as it is
    long_date += image;
  }
  std::string users280, users3;
  for (int i = 0; i < 3; ++i) {
    UserFields f;
    f.call = "DL" + std::to_string(i) + "ABC";
    f.name = "Operator";
    f.type = 'U';
    f.mybbs = "DB0ABC";
    f.ucount = "1";
    f.date = "01.02.93";
    std::string old = testing::UserImage280(f);
    old[0] = 9;    // USERCALL length 9: cut to 6
    old[42] = 30;  // MYBBS length 30
    users280 += old;
    std::string now = testing::UserImage3(f);
    now[0] = 9;
    now[46] = 30;
    users3 += now;
  }
  std::string queue;
  // Every line has two faults: its first six characters hold no message number, and a TAB stands
  // in the text.
  for (int i = 0; i < 3; ++i) queue += Line81("$C    DL1ABC\tDB0XYZ");
  // Only three fields are set. With so little to support the right layout, the extra byte in the
  // cases below must not tip the judgement.
  MsgFields sparse;
  sparse.num = 4711;
  sparse.type = "P";
  sparse.to = "DL1ABC";
  struct Case {
    const char* what;
    std::string file;
    const Layout* input;
  };
  // The zero files test the lack of evidence. 161 bytes are one short of a 3.xx header, 7,008 are
  // 73 x 96 and also 96 x 73, so they fit both user layouts, and in 40 headers of zeros no number
  // is above the one before.
  const std::vector<Case> cases = {
      {"ANSI titles and a TAB in every tag, 3.xx", ansi3, &kMSGREC},
      {"ANSI titles and a TAB in every tag, 2.80", ansi280, &kMSGREC280},
      {"MSGDATE length 9 in every header", long_date, &kMSGREC},
      {"USERCALL length 9 and MYBBS length 30 in every 2.80 user", users280, &kUSERREC280},
      {"USERCALL length 9 and MYBBS length 30 in every 3.xx user", users3, &kUSERREC},
      {"a TAB in every forward entry", queue, &kFWDREC250},
      {"a sparse 2.80 header and one byte", testing::MsgImage280(sparse) + "x", &kMSGREC280},
      {"a sparse 3.xx header and one byte", testing::MsgImage3(sparse) + "x", &kMSGREC},
      {"161 zero bytes given to msgdate", std::string(161, '\0'), &kMSGREC},
      {"zeros of 73 3.xx user records", std::string(7008, '\0'), &kUSERREC},
      {"zeros of 40 2.80 headers: numbers out of order alone", std::string(40 * 156, '\0'), &kMSGREC280},
  };
  for (const Case& c : cases) {
    const Judged j = JudgeBytes(c.file, *c.input);
    EXPECT_EQ(j.error, 0) << c.what;
    EXPECT_FALSE(j.j.refuse) << c.what << ": " << j.j.reason;
  }
}

// Files that clearly hold another layout, even with no text at all, and in
// another family than the input's.
TEST(LayoutGuard, OtherLayoutsAreRefusedWhateverTheirFamily) {
  std::string empty280, users3;
  for (int i = 0; i < 96; ++i) {
    UserFields f;
    f.type = static_cast<std::uint8_t>("UPS"[i % 3]);
    // The fields without text carry the evidence here: the type cycles through U, P and S, the
    // status counts up, and the kinds are plain characters.
    f.liststatus = i;
    f.kinds = {'1', '0', 'Y', 'N', ' '};
    empty280 += testing::UserImage280(f);  // every text empty
    // Set only after the 2.80 image was appended. Moving these lines up would put texts into the
    // file that is meant to have none.
    f.call = "DL" + std::to_string(i % 10) + "ABC";
    f.name = "Operator " + std::to_string(i);
    f.ucount = "1";
    f.mybbs = "DB0ABC.#BAY.DEU.EU";
    users3 += testing::UserImage3(f);
  }
  ASSERT_EQ(empty280.size(), 7008u);  // also 73 records of 96 bytes
  Judged j = JudgeBytes(empty280, kUSERREC);
  EXPECT_TRUE(j.j.refuse);
  EXPECT_EQ(j.j.found, &kUSERREC280);
  EXPECT_EQ(j.j.reason, "holds 2.80 user records (USERREC280)");

  // 2 and 96 records leave a remainder when read as 81-byte lines, 27 don't; the user records must
  // be found in both situations, across families.
  for (std::size_t n : {2u, 27u, 96u}) {  // 27 records are also 32 lines of 81 bytes
    j = JudgeBytes(users3.substr(0, n * 96), kFWDREC250);
    EXPECT_TRUE(j.j.refuse) << n;
    EXPECT_EQ(j.j.found, &kUSERREC) << n;
  }
}

TEST(LayoutGuard, UserAndForwardFamilies) {
  std::string users280, users3, zip;
  for (int i = 0; i < 5; ++i) {
    UserFields f;
    f.call = "DL" + std::to_string(i) + "XYZ";
    f.name = "Operator " + std::to_string(i);
    f.type = 'U';
    f.mybbs = "DB0ABC";
    // Runs from -2 to 2, so negative, zero and positive values all count as valid for this field.
    f.liststatus = i - 2;
    f.time = "12:00";
    f.date = "01.02.93";
    users280 += testing::UserImage280(f);
    f.ucount = "1";
    users3 += testing::UserImage3(f);
    // A single blank, so the ZIP records must be told from the other user layouts without a real
    // postal code to go by.
    f.zip = " ";
    zip += testing::UserImageZip(f);
  }
  EXPECT_FALSE(JudgeBytes(users280, kUSERREC280).j.refuse);
  EXPECT_FALSE(JudgeBytes(users3, kUSERREC).j.refuse);
  EXPECT_EQ(JudgeBytes(users3, kUSERREC280).j.reason, "holds 3.xx user records (USERREC)");
  EXPECT_EQ(JudgeBytes(zip, kUSERREC280).j.found, &kUSER_REC);
  EXPECT_EQ(JudgeBytes(zip, kUSERREC).j.reason, "holds user records with ZIP (USER_REC)");
  EXPECT_EQ(JudgeBytes(users280, kUSERREC).j.found, &kUSERREC280);

  std::string queue, converted;
  for (int i = 0; i < 4; ++i) {
    queue += Line81("  " + std::to_string(1000 + i) + " DL1ABC @ DB0XYZ");
    // The position starts at 0 and every second target is a lone blank; both are normal values in
    // this layout and must not count against it.
    converted += Fwd11(i * 7, i % 2 ? "DL1ABC" : " ");
  }
  EXPECT_FALSE(JudgeBytes(queue, kFWDREC250).j.refuse);
  // Shorter than one input record, like the 100 bytes of text in an earlier test, but refused
  // because the bytes read as a known layout.
  const Judged j = JudgeBytes(converted, kFWDREC250);  // 44 bytes: no whole 2.50 entry
  EXPECT_TRUE(j.j.refuse);
  EXPECT_EQ(j.j.found, &kFWDREC);
  EXPECT_EQ(j.j.reason, "holds 2.80 forward entries (FWDREC)");

  // 81 entries of 11 bytes are 11 lines of 81: the lines read as no queue.
  converted.clear();
  // 891 bytes fit both layouts without a tail, so the size gives no hint and the contents must
  // decide.
  for (int i = 0; i < 81; ++i) converted += Fwd11(i * 7, i % 2 ? "DL1ABC" : " ");
  EXPECT_EQ(JudgeBytes(converted, kFWDREC250).j.found, &kFWDREC);
}

TEST(LayoutGuard, ReadsOnlyAndReportsErrors) {
  MemFileSystem fs;
  const std::string file = Headers280(3);
  fs.AddFile("bbs.msg", file);
  // Judging must work on a file that can't be written, so the guard may not open it for writing.
  fs.SetReadOnly("bbs.msg", true);
  InputJudgement j;
  EXPECT_EQ(JudgeInput(fs, "bbs.msg", kMSGREC280, &j), 0);
  EXPECT_FALSE(j.refuse);
  // Every operation in the log has to be one of these four kinds; a write, rename or delete would
  // fail the test with its name.
  const std::set<FsOpKind> reading = {FsOpKind::kOpen, FsOpKind::kRead, FsOpKind::kSize, FsOpKind::kClose};
  for (const FsOp& op : fs.log()) EXPECT_TRUE(reading.count(op.kind)) << FsOpName(op.kind);
  EXPECT_EQ(fs.Contents("bbs.msg"), file);

  // This file was never added: the error comes back as the return value, not as a refusal.
  EXPECT_EQ(JudgeInput(fs, "user.fil", kUSERREC280, &j), 2);
  // Makes reads fail with 152 while opening and asking for the size still succeed, so the error
  // arises in the middle of judging and must come back unchanged.
  fs.SetFaultHook([](const FsOp& op) { return op.kind == FsOpKind::kRead ? 152 : 0; });
  EXPECT_EQ(JudgeInput(fs, "bbs.msg", kMSGREC280, &j), 152);
  // An unreadable file isn't refused for its contents; the caller has to look at the return value
  // first.
  EXPECT_FALSE(j.refuse);
}

// A file of a million headers costs no more to judge than one of a thousand:
// the guard reads the same few hundred records of each.
TEST(LayoutGuard, ReadsABoundedSample) {
  // Counts the records generated, which measures how many the guard's reads asked for.
  std::uint64_t made = 0;
  const testing::Maker make = [&made](std::uint64_t, std::uint64_t i, std::uint8_t* p) {
    ++made;
    const std::string image = testing::MsgImage280(Header(static_cast<int>(i % 1000)));
    std::copy(image.begin(), image.end(), p);
    // Header repeats after 1,000 records, where its number would fall from 3,097 back to 100.
    // Writing i over it keeps the numbers rising through the whole file, so the order test stays
    // satisfied.
    PutI32(p, static_cast<std::int32_t>(i));
  };
  for (std::uint64_t records : {1000ull, 1000000ull}) {
    testing::FileRecipe recipe;
    recipe.record_size = 156;
    recipe.records = records;
    // The recipe keeps a pointer, so `make` has to outlive the file system built from it; here it
    // is declared outside the loop.
    recipe.make = &make;
    testing::OneFileSystem fs(recipe);
    // Reset for each size, so the limit applies to one judgement and not to the sum of both.
    made = 0;
    InputJudgement j;
    ASSERT_EQ(JudgeInput(fs, "bbs.msg", kMSGREC280, &j), 0);
    EXPECT_FALSE(j.refuse) << records;
    // The same limit for both sizes. It is below 1,000, so even the smaller file must be sampled
    // and not read through.
    EXPECT_LE(made, 600u) << records;
  }
}

}  // namespace
}  // namespace bbs
