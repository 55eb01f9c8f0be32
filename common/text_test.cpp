// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/mem_file_system.h"

namespace bbs {
namespace {

// Checks number parsing, runtime error reports, parameters, command-line splitting and name masks.
// Most cases sit in tables of inputs and expected results, and a failing row prints its input, so
// a new rule usually needs just a new row. The runtime error tests run small callbacks through
// RunProgram and compare the status and the text collected by a ScriptedConsole.
struct NumberCase {
  const char* text;
  std::int32_t value;
  std::size_t error_position;  // 0: valid
};

TEST(CommonParseNumber, Table) {
  // Text that ends too soon reports the position just after its last character, so three blanks
  // give 4. A number too large reports the digit that broke the limit: "$80000000" passes it at
  // its eighth digit, position 9. The lowest value is written as -2147483647 - 1 because
  // 2147483648 does not fit in an int.
  const NumberCase cases[] = {
      {"0", 0, 0},
      {"123", 123, 0},
      {"   42", 42, 0},
      {"+7", 7, 0},
      {"-7", -7, 0},
      {"$ff", 255, 0},
      {"$FF", 255, 0},
      {"$aB", 171, 0},
      {"-$10", -16, 0},
      {" +$7FFFFFFF", 2147483647, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"-$80000000", -2147483647 - 1, 0},
      {"0000000000000000000012", 12, 0},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"$", 0, 2},
      {"12a", 0, 3},
      {"1 ", 0, 2},
      {" - 5", 0, 3},
      {"+-1", 0, 2},
      {"$g", 0, 2},
      {"ff", 0, 1},
      {"1.5", 0, 2},
      {"\t5", 0, 1},
      {"$-5", 0, 2},
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"$80000000", 0, 9},
      {"$FFFFFFFF", 0, 9},
      {"99999999999999999999", 0, 10},
  };
  for (const auto& c : cases) {
    const ParsedNumber n = ParseNumber(c.text);
    EXPECT_EQ(n.error_position, c.error_position) << '"' << c.text << '"';
    // The value is compared for invalid rows too, which holds ParseNumber to giving 0 on failure,
    // not the part read so far.
    EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(n.ok(), c.error_position == 0) << '"' << c.text << '"';
  }
}

TEST(CommonRuntimeError, ReportText) {
  // The address prints as its high and low 16 bits, each as four upper-case hex digits, and the
  // code as three decimal digits.
  EXPECT_EQ(FormatRuntimeError(2, 0x00010004), "Runtime error 002 at 0001:0004.\r\n");
  EXPECT_EQ(FormatRuntimeError(101, 0x00ABCDEF), "Runtime error 101 at 00AB:CDEF.\r\n");
  EXPECT_EQ(FormatRuntimeError(5, 0), "Runtime error 005 at 0000:0000.\r\n");
  EXPECT_EQ(FormatRuntimeError(255, 0xFFFFFFFF), "Runtime error 255 at FFFF:FFFF.\r\n");
}

TEST(CommonRuntimeError, RunProgramGivesTheStatusAndWritesTheReportWithoutALineEndBefore) {
  ScriptedConsole console;
  const int status = RunProgram(console, [&]() -> int {
    console.Write("...");
    // A zero code passes and the callback goes on. The next Check ends it, so the return of 7 is
    // not reached and the status is 5.
    Check(0, 1);
    Check(err::kAccessDenied, 0x00020003);
    return 7;
  });
  EXPECT_EQ(status, 5);
  // The report follows the dots directly, with no line end put in between.
  EXPECT_EQ(console.output(), "...Runtime error 005 at 0002:0003.\r\n");

  ScriptedConsole quiet;
  // The return type has to be spelled out, since this lambda has no return statement to deduce int
  // from.
  EXPECT_EQ(RunProgram(quiet, []() -> int { EndProgram(0); }), 0);
  EXPECT_EQ(RunProgram(quiet, [] { return 3; }), 3);
  EXPECT_EQ(quiet.output(), "");
}

TEST(CommonText, ParamsAreOneBasedAndEmptyBeyondTheLast) {
  const Params p(std::vector<std::string>{"N0CALL", "a b"});
  EXPECT_EQ(p[1], "N0CALL");
  EXPECT_EQ(p[2], "a b");
  EXPECT_EQ(p[3], "");
  // Index 0 is the program's place on a command line, and it reads as empty rather than as the
  // first parameter.
  EXPECT_EQ(p[0], "");
}

// How dirinfo's command line reads on Windows, where the BBS passes it whole.
TEST(CommonText, SplitCommandLineKeepsAQuotedPathEndingInABackslash) {
  using Words = std::vector<std::string>;
  // Raw strings show the backslashes as they stand on the command line. In the row with control
  // characters the literal is split after \x1f, because the C that follows would otherwise be read
  // as another hex digit. In a\\\"b three backslashes become two, and the dropped quote opens a
  // part that runs to the end.
  const struct {
    const char* line;
    Words params;
  } cases[] = {
      {R"(dirinfo.exe N0CALL C:\BBS\ FILES\ BIN\)", {"N0CALL", R"(C:\BBS\)", R"(FILES\)", R"(BIN\)"}},
      {R"(dirinfo N0CALL "C:\My BBS\" "ascii files\" BIN\)", {"N0CALL", R"(C:\My BBS\)", R"(ascii files\)", R"(BIN\)"}},
      // Quoted the C run-time's way: the doubled backslash before the quote is one.
      {R"(dirinfo N0CALL "C:\My BBS\\" x)", {"N0CALL", R"(C:\My BBS\)", "x"}},
      {R"("C:\Program Files\bbs\dirinfo.exe" N0CALL C:\BBS\)", {"N0CALL", R"(C:\BBS\)"}},
      {R"(dirinfo N0CALL C:\BBS\ "" BIN\)", {"N0CALL", R"(C:\BBS\)", "", R"(BIN\)"}},
      {"dirinfo \t N0CALL\x01\x1f" "C:\\BBS\\   ", {"N0CALL", R"(C:\BBS\)"}},
      {R"(dirinfo C:\My" "BBS\ \\server\share\)", {R"(C:\My BBS\)", R"(\\server\share\)"}},
      {R"(dirinfo "C:\open to the end)", {R"(C:\open to the end)"}},
      {R"(dirinfo a\\\"b)", {R"(a\\b)"}},
      {"dirinfo", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.params) << c.line;
}

TEST(CommonText, UpperCasingAndMasks) {
  // The "{" comes right after "z" in ASCII and so tests the upper end of the range, while the byte
  // 0xE4 shows that characters beyond ASCII stay as they are.
  EXPECT_EQ(UpperAscii("dl1abc-\xe4z{"), "DL1ABC-\xe4Z{");
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  // The rows with a repeated ".fwd" or two stars make Glob back up and try again. "DB0XYZ.FWD.OLD"
  // and "xaxbx" fail because the mask must reach the end of the name. "a*.*" takes "ABC" only
  // through the second attempt without ".*", which a name with a dot, such as "b.c", does not get.
  for (const Case& c : std::vector<Case>{{"*.*", "README", true},
                                         {"*", "", true},
                                         {"*.fwd", "DB0XYZ.FWD", true},
                                         {"*.fwd", "DB0XYZ.FWD.OLD", false},
                                         {"*.fwd", "x.fwd.fwd", true},
                                         {"*.fwd", ".fwd", true},
                                         {"*.fwd", "fwd", false},
                                         {"*.fwd", "", false},
                                         {"*.fwd", "a.fwdx", false},
                                         {"*.fwd", "a.fw", false},
                                         {"*FWD", "afwd", true},
                                         {"*.f?d", "X.FWD", true},
                                         {"*a*b", "xaxb", true},
                                         {"*a*b", "xaxbx", false},
                                         {"A?.TXT", "ab.txt", true},
                                         {"A?.TXT", "abc.txt", false},
                                         {"a*.*", "ABC", true},  // NAME.* takes a name without an extension
                                         {"a*.*", "b.c", false},
                                         {"bbs.msg", "BBS.MSG", true},
                                         {"bbs.msg", "bbs.ms", false}})
    EXPECT_EQ(MatchesMask(c.mask, c.name), c.matches) << c.mask << " " << c.name;
  EXPECT_EQ(FileStem("db0xyz.fwd"), "db0xyz");
  EXPECT_EQ(FileStem("noext"), "noext");
}

}  // namespace
}  // namespace bbs
