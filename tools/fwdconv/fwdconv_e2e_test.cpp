// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// End-to-end tests of the real fwdconv, run in a fresh directory with the
// answer to its question on standard input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace bbs {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

const char* const kQuestion =
    "This routine,will convert the fwd files from v2.50 and earlier,to\r\n"
    "v2.80 format.You must have the old BBS.MSG file in this new directory.\r\n"
    "Proceed or not ?(Y/N)\r\n";
const char* const kFinished = "Conversion finished......\r\n";

void PutLong(std::string& image, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(v >> (8 * i));
}

// A 2.80 header put together at its offsets: MSGNUM at 0, MSGTYPE at 4, MSGTO
// at 12; every other byte is filler that fwdconv must not care about.
std::string Header(std::int32_t number, std::string_view type = "P", std::string_view to = "DL1ABC",
                   std::string_view behind_to = "") {
  std::string image(156, '\x3F');
  PutLong(image, 0, number);
  image[4] = static_cast<char>(type.size());
  image.replace(5, type.size(), type);
  image[12] = static_cast<char>(to.size());
  image.replace(13, to.size(), to);
  image.replace(13 + to.size(), behind_to.size(), behind_to);
  return image;
}

// A 2.50 entry: the line's length byte and text, and filler behind it that is
// no part of the line.
std::string OldEntry(std::string_view line, char filler = '7') {
  std::string image(81, filler);
  image[0] = static_cast<char>(line.size());
  image.replace(1, line.size(), line);
  return image;
}

// A 2.80 entry as fwdconv must write it: zero behind FWDTO's value.
std::string NewEntry(std::int32_t index, std::string_view to) {
  std::string image(11, '\0');
  PutLong(image, 0, index);
  image[4] = static_cast<char>(to.size());
  image.replace(5, to.size(), to);
  return image;
}

std::string Converting(std::int32_t number) { return "Converting msg#" + std::to_string(number) + "\r\n"; }

// Everything in a directory, names and bytes, to show what a run changed.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& name : dir.Names())
    files[name] = std::filesystem::is_directory(dir / name) ? "<directory>" : dir.Read(name);
  return files;
}

class FwdconvTest : public ::testing::Test {
 protected:
  // The headers' filler reads as no header file to the layout guard, which
  // the guard's own tests cover; these runs are about the conversion.
  ProcessResult Run(std::string_view answer = "Y") {
    return RunProcess(FWDCONV_BIN, {"--force"}, dir_.path(), answer);
  }
  // Output after the question, with a check that the question came first.
  std::string AfterQuestion(const ProcessResult& result) {
    EXPECT_EQ(result.output.substr(0, std::string(kQuestion).size()), kQuestion);
    return result.output.substr(std::min(result.output.size(), std::string(kQuestion).size()));
  }
  void ExpectRuntimeError(const ProcessResult& result, int code, const std::string& before) {
    EXPECT_EQ(result.status, code) << result.output;
    const std::string rest = AfterQuestion(result);
    ASSERT_GE(rest.size(), before.size()) << rest;
    EXPECT_EQ(rest.substr(0, before.size()), before);
    char number[8];
    std::snprintf(number, sizeof number, "%03d", code);
    EXPECT_TRUE(std::regex_match(rest.substr(before.size()),
                                 std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << rest;
  }

  TempDir dir_;
};

TEST_F(FwdconvTest, ConvertsTheAlphaQueueAndLeavesDestAndBbsAlone) {
  const std::string headers = Header(5, "P", "DL1AAA") + Header(10, "P", "DB0ABC") + Header(12, " ", "OE1XYZ") +
                              Header(20, "B", "ALL");
  const std::string alpha = OldEntry("10    DB0ABC") + OldEntry("11") + OldEntry("12");
  const std::string dest = OldEntry("10") + OldEntry("DB0ABC");
  const std::string bbs = OldEntry("12");
  dir_.Write("bbs.msg", headers);
  dir_.Write("ALPHA.FWD", alpha);
  dir_.Write("DEST.FWD", dest);
  dir_.Write("BBS.FWD", bbs);

  const ProcessResult result = Run("y");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, std::string(kQuestion) + "Processing ALPHA.FWD\r\n" + Converting(10) + Converting(12) +
                               kFinished);
  // Message 11 has no header: its entry is dropped, and counted.
  EXPECT_EQ(result.errors,
            "fwdconv: ALPHA.FWD: 2 entries converted, 1 dropped (bbs.msg holds no such message); "
            "the old queue is kept as ALPHA.OLD\n"
            "fwdconv: the old ALPHA.fwd is kept as ALPHA.OLD; to undo this run, rename it back to ALPHA.fwd\n");
  EXPECT_EQ(Snapshot(dir_), (std::map<std::string, std::string>{
                                {"ALPHA.OLD", alpha},
                                {"ALPHA.fwd", NewEntry(1, "DB0ABC") + NewEntry(2, "OE1XYZ")},
                                {"BBS.FWD", bbs},
                                {"DEST.FWD", dest},
                                {"bbs.msg", headers},
                            }));
}

// Only the first six characters of the line count, blanks deleted; a text that
// is not a number looks up message 0.
TEST_F(FwdconvTest, NumberTextsOfTheFirstSixCharacters) {
  dir_.Write("bbs.msg", Header(0, "P", "ZERO") + Header(12, "P", "TWELVE") + Header(123, "P", "ONE23") +
                            Header(123333, "P", "WRONG"));
  struct Case {
    std::string line;
    std::optional<std::int32_t> position;  // of the header it must find
  };
  const std::vector<Case> cases = {
      {"    12", 1},     {"    12DB0ABC", 1}, {"1 2", 1},  {"000012", 1},   {"0000123", 1},  // seven digits: cut to six
      {"12    9", 1},    {"12", 1},           {"$C", 1},   {"1 2 3 4", 2},  {"   123 DL1ABC", 2},
      {"abc", 0},        {"", 0},             {"1x", 0},   {"99", std::nullopt}, {"-12", std::nullopt},
      {"+12", 1},        {"      ", 0},       {"0", 0},
  };
  const std::int32_t numbers[] = {0, 12, 123};
  std::string queue, expected_entries, expected_output = "Processing Q.FWD\r\n";
  const char* const names[] = {"ZERO", "TWELVE", "ONE23"};
  for (const Case& c : cases) {
    // The filler "3" behind "12" would make it 123333 if it were read as text.
    queue += OldEntry(c.line, '3');
    if (!c.position) continue;
    expected_entries += NewEntry(*c.position, names[*c.position]);
    expected_output += Converting(numbers[*c.position]);
  }
  dir_.Write("Q.FWD", queue);
  const ProcessResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(AfterQuestion(result), expected_output + kFinished);
  EXPECT_EQ(dir_.Read("Q.fwd"), expected_entries);
  EXPECT_EQ(dir_.Read("Q.OLD"), queue);
}

TEST_F(FwdconvTest, AddresseeOnlyForTypesPAndBlank) {
  struct Case {
    std::string type;
    std::string to;
    std::string fwdto;
  };
  const std::vector<Case> cases = {
      {"P", "DL1ABC", "DL1ABC"}, {" ", "OE1XYZ", "OE1XYZ"}, {"B", "ALL", " "}, {"p", "DK0MMM", " "},
      {"T", "DB0ABC", " "},      {"", "DL2XX", " "},        {"P", "", ""},   {"P", "AB", "AB"},
  };
  std::string headers, queue, expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto number = static_cast<std::int32_t>(100 + i);
    // Bytes behind MSGTO's value must not reach the new entry.
    headers += Header(number, cases[i].type, cases[i].to, "QQQQQQ");
    queue += OldEntry(std::to_string(number));
    expected += NewEntry(static_cast<std::int32_t>(i), cases[i].fwdto);
  }
  dir_.Write("bbs.msg", headers);
  dir_.Write("TYPES.FWD", queue);
  const ProcessResult result = Run();
  EXPECT_EQ(result.status, 0) << result.output;
  const std::string converted = dir_.Read("TYPES.fwd");
  ASSERT_EQ(converted.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(converted.substr(11 * i, 11), expected.substr(11 * i, 11)) << "MSGTYPE \"" << cases[i].type << "\"";
}

// Names of any case; a stem is the name without its final extension only; a
// directory named like a queue is no queue; every ".new" file becomes ".fwd".
TEST_F(FwdconvTest, NamesAreMatchedWithoutRegardToCase) {
  const std::string headers = Header(1) + Header(2) + Header(3);
  dir_.Write("bbs.msg", headers);
  dir_.Write("dest.fwd", OldEntry("1"));
  dir_.Write("Bbs.Fwd", OldEntry("2"));
  dir_.Write("alpha.FWD", OldEntry("1"));
  dir_.Write("a.b.fwd", OldEntry("2"));
  dir_.Write("a.c.fwd", OldEntry("3"));
  dir_.Write("notes.new", "not a queue");
  std::filesystem::create_directory(dir_ / "dir.fwd");

  const ProcessResult result = Run();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(AfterQuestion(result), "Processing a.b.fwd\r\n" + Converting(2) + "Processing a.c.fwd\r\n" + Converting(3) +
                                       "Processing alpha.FWD\r\n" + Converting(1) + kFinished);
  EXPECT_EQ(Snapshot(dir_), (std::map<std::string, std::string>{
                                {"Bbs.Fwd", OldEntry("2")},
                                {"a.b.OLD", OldEntry("2")},
                                {"a.b.fwd", NewEntry(1, "DL1ABC")},
                                {"a.c.OLD", OldEntry("3")},
                                {"a.c.fwd", NewEntry(2, "DL1ABC")},
                                {"alpha.OLD", OldEntry("1")},
                                {"alpha.fwd", NewEntry(0, "DL1ABC")},
                                {"bbs.msg", headers},
                                {"dest.fwd", OldEntry("1")},
                                {"dir.fwd", "<directory>"},
                                {"notes.fwd", "not a queue"},
                            }));
}

TEST_F(FwdconvTest, AnyAnswerButYChangesNothing) {
  dir_.Write("bbs.msg", Header(10));
  dir_.Write("ALPHA.FWD", OldEntry("10"));
  dir_.Write("STRAY.NEW", "x");
  const auto before = Snapshot(dir_);
  for (const std::string answer : {"n", "N", "x", " ", "\r\nY", ""}) {
    SCOPED_TRACE("answer \"" + answer + "\"");
    const ProcessResult result = Run(answer);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kQuestion);
    EXPECT_EQ(Snapshot(dir_), before);
  }
}

TEST_F(FwdconvTest, MissingHeaderFileStopsBeforeAnyQueueIsTouched) {
  dir_.Write("ALPHA.FWD", OldEntry("10"));
  const auto before = Snapshot(dir_);
  const ProcessResult result = Run();
  ExpectRuntimeError(result, 2, "");
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(FwdconvTest, EmptyHeaderFileFailsAtTheFirstLookup) {
  dir_.Write("bbs.msg", "");
  dir_.Write("ALPHA.FWD", OldEntry("10"));
  dir_.Write("BETA.FWD", OldEntry("10"));
  const ProcessResult result = Run();
  ExpectRuntimeError(result, 100, "Processing ALPHA.FWD\r\n");
  EXPECT_EQ(Snapshot(dir_), (std::map<std::string, std::string>{
                                {"ALPHA.FWD", OldEntry("10")},
                                {"ALPHA.NEW", ""},
                                {"BETA.FWD", OldEntry("10")},
                                {"bbs.msg", ""},
                            }));
}

// No memory for the index: a clear error at the first lookup, nothing lost.
// The header file is sparse, 40,000,000 headers that take no room on disk,
// and the run's address space is held to about 200 MB (the index would take 320).
TEST_F(FwdconvTest, NoMemoryForTheIndexFailsWith203) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
#if defined(_WIN32)
  GTEST_SKIP() << "the limit is set with the POSIX shell's ulimit";
#endif
  dir_.Write("bbs.msg", "");
  std::filesystem::resize_file(dir_ / "bbs.msg", std::uintmax_t{40'000'000} * 156);
  dir_.Write("ALPHA.FWD", OldEntry("10"));
  const ProcessResult result = RunProcess("/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\"", FWDCONV_BIN},
                                          dir_.path(), "Y");
  ExpectRuntimeError(result, 203, "Processing ALPHA.FWD\r\n");
  EXPECT_EQ(dir_.Read("ALPHA.FWD"), OldEntry("10"));
  EXPECT_TRUE(dir_.Exists("ALPHA.NEW"));
  EXPECT_EQ(dir_.Read("ALPHA.NEW"), "");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "bbs.msg"), std::uintmax_t{40'000'000} * 156);
}

TEST_F(FwdconvTest, PartialEntryEndsTheRunAfterTheWholeEntries) {
  dir_.Write("bbs.msg", Header(10, "P", "DB0ABC") + Header(12, "P", "OE1XYZ"));
  const std::string alpha = OldEntry("10") + OldEntry("12") + OldEntry("10").substr(0, 40);
  dir_.Write("ALPHA.FWD", alpha);
  const ProcessResult result = Run();
  ExpectRuntimeError(result, 100, "Processing ALPHA.FWD\r\n" + Converting(10) + Converting(12));
  EXPECT_EQ(dir_.Read("ALPHA.FWD"), alpha);
  EXPECT_EQ(dir_.Read("ALPHA.NEW"), NewEntry(0, "DB0ABC") + NewEntry(1, "OE1XYZ"));
  EXPECT_FALSE(dir_.Exists("ALPHA.OLD"));
}

// A second run without the guard would read the converted queue as an old
// one and keep it under the ".OLD" name, which holds the first run's backup:
// it is refused before anything is converted.
TEST_F(FwdconvTest, SecondRunIsRefusedAtTheTakenOldName) {
  for (const int entries : {2, 81}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    TempDir dir;
    std::string headers, queue;
    for (int i = 1; i <= entries; ++i) {
      headers += Header(i);
      queue += OldEntry(std::to_string(i));
    }
    dir.Write("bbs.msg", headers);
    dir.Write("ALPHA.FWD", queue);
    ASSERT_EQ(RunProcess(FWDCONV_BIN, {"--force"}, dir.path(), "Y").status, 0);
    const std::string converted = dir.Read("ALPHA.fwd");
    ASSERT_EQ(converted.size(), 11u * entries);
    const auto names = dir.Names();

    const ProcessResult second = RunProcess(FWDCONV_BIN, {"--force"}, dir.path(), "Y");
    EXPECT_EQ(second.status, 65) << second.output;
    EXPECT_EQ(second.output, kQuestion);
    EXPECT_EQ(second.errors.rfind("fwdconv: ALPHA.OLD is taken", 0), 0u) << second.errors;
    EXPECT_NE(second.errors.find("Nothing was changed."), std::string::npos) << second.errors;
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(dir.Read("ALPHA.fwd"), converted);
    EXPECT_EQ(dir.Read("ALPHA.OLD"), queue);
    EXPECT_EQ(dir.Read("bbs.msg"), headers);
  }
}

TEST_F(FwdconvTest, QueuesWhoseNamesDifferOnlyInCaseAreRefused) {
  {
    TempDir probe;
    probe.Write("twin", "");
    probe.Write("TWIN", "");
    if (probe.Names().size() != 2) GTEST_SKIP() << "this file system keeps no two names that differ only in case";
  }
  // The pair named is the first in the listing's order: its first queue comes
  // before that of any other pair.
  struct Case {
    std::vector<std::string> queues;
    std::string first, second;
  };
  const Case cases[] = {
      {{"alpha.fwd", "ALPHA.FWD"}, "ALPHA.FWD", "alpha.fwd"},
      {{"beta.FWD", "alpha.fwd", "Beta.fwd", "ALPHA.FWD", "gamma.fwd"}, "ALPHA.FWD", "alpha.fwd"},
      {{"zulu.fwd", "Zulu.fwd", "ZULU.fwd", "a.fwd"}, "ZULU.fwd", "Zulu.fwd"},
      {{"x.y.fwd", "X.Y.FWD", "x.fwd", "X.z.fwd"}, "X.Y.FWD", "x.y.fwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " and " + c.second);
    TempDir dir;
    dir.Write("bbs.msg", Header(1));
    for (const std::string& queue : c.queues) dir.Write(queue, OldEntry("1"));
    const auto before = Snapshot(dir);
    const ProcessResult result = RunProcess(FWDCONV_BIN, {"--force"}, dir.path(), "Y");
    EXPECT_EQ(result.status, 65) << result.output;
    EXPECT_EQ(result.output, kQuestion);
    EXPECT_EQ(result.errors, "fwdconv: the queue files " + c.first + " and " + c.second +
                                 " differ only in case, and would be converted into one file; nothing was changed. "
                                 "Merge or rename one of them first.\n");
    EXPECT_EQ(Snapshot(dir), before);
  }
}

}  // namespace
}  // namespace bbs
