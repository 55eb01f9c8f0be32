// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// What a run shows beside its console texts: the explanation of a failure on
// standard error, the scratch files a failed write leaves behind, and the
// progress line on a terminal.
#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/progress.h"

namespace bbs {
namespace {

TEST(RunReport, AFaultIsExplainedByFileReasonAndWhatIsLeft) {
  struct Case {
    int code;
    std::string file, noted, state;
    std::string line;
  };
  const Case cases[] = {
      {101, "msg.bak", "No space left on device", "bbs.msg is unchanged",
       "msgdate: msg.bak: No space left on device (bbs.msg is unchanged; msg.bak removed)\n"},
      {100, "bbs.msg", "the file ends in a partial record of 12 bytes", "every whole header is in msg.bak",
       "msgdate: bbs.msg: the file ends in a partial record of 12 bytes (every whole header is in msg.bak)\n"},
      {2, "bbs.msg", "", "", "msgdate: bbs.msg: File not found\n"},
      {5, "", "", "nothing changed", "msgdate: Access denied (nothing changed)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MemFileSystem fs;
    fs.AddFile("msg.bak", "partial");
    ScriptedConsole console;
    RunReport report("msgdate");
    const int status = RunProgram(console, &fs, report, [&]() -> int {
      report.AddScratch("msg.bak");
      report.SetState(c.state);
      if (!c.noted.empty()) NoteFailure(c.code, c.noted);
      RaiseRuntimeError(c.code, 0x00020006, c.file);
    });
    EXPECT_EQ(status, c.code);
    EXPECT_EQ(console.output(), FormatRuntimeError(c.code, 0x00020006));
    EXPECT_EQ(console.errors(), c.line);
    // Only a failed write takes its scratch file away; otherwise it is left for the sysop.
    EXPECT_EQ(fs.Exists("msg.bak"), c.code != err::kDiskWrite);
  }
}

TEST(RunReport, WordsNotedForAnotherErrorAreNotGiven) {
  ScriptedConsole console;
  RunReport report("userzip");
  NoteFailure(err::kFileNotFound, "No such file or directory");
  RunProgram(console, nullptr, report, [&]() -> int { RaiseRuntimeError(err::kDiskRead, 1, "user.fil"); });
  EXPECT_EQ(console.errors(), "userzip: user.fil: Disk read error\n");
}

TEST(RunReport, ARefusalIsOneLineAndItsStatus) {
  ScriptedConsole console;
  RunReport report("conv3");
  EXPECT_EQ(RunProgram(console, nullptr, report, [&]() -> int { Refuse(65, "bbs.msg holds 3.xx headers"); }), 65);
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(console.errors(), "conv3: bbs.msg holds 3.xx headers\n");
}

TEST(ProgressLine, OnlyOnATerminalAtMostTenTimesASecondAndClearedAtTheEnd) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    ScriptedConsole console;
    console.set_error_terminal(terminal);
    FixedClock clock(Date{2026, 12, 22}, 20'000'000);  // 20 ms between looks
    {
      ProgressLine progress(console, &clock);
      progress.StartFile("bbs.msg", 1000, "headers");
      for (int done = 10; done <= 1000; done += 10) progress.Advanced(done);  // 2 s
      progress.StartFile("user.fil", 5, "users");
      progress.Advanced(5);
    }
    const std::string& shown = console.errors();
    if (!terminal) {
      EXPECT_EQ(shown, "");
      continue;
    }
    const auto lines = static_cast<int>(std::count(shown.begin(), shown.end(), '\r'));
    EXPECT_GE(lines, 15);
    EXPECT_LE(lines, 2 + 20 + 2 + 2);  // two starts, ten a second, the clear
    EXPECT_NE(shown.find("\rbbs.msg 500/1000 headers"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rbbs.msg 1000/1000 headers, user.fil 0/5 users"), std::string::npos) << shown;
    // The last thing written blanks the line out and returns to its start.
    const std::size_t last = shown.rfind('\r', shown.size() - 2);
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(shown.substr(last + 1, shown.size() - last - 2).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace bbs
